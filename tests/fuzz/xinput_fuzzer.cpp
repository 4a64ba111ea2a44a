// X events are outside input. This target feeds the X Input driver's layers below the I/O
// (drivers/xinput: wire parsing, the tool model, the Wintab answers) any mix of device
// scans (Xorg's and Xwayland's names, with and without XI 1 proximity classes), events and
// replies, well-formed or not: raw events with any valuator mask and count and either list
// of values, proximity and device-valuator events with odd axis counts, property, mapping
// and hierarchy events, button-map, threshold and OpenDevice replies, and replies that
// never came. After
// every step it checks what the driver promises whatever the server says.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "xi_handmade.h"
#include "xi_state.h"
#include "xi_tools.h"
#include "xi_wintab.h"
#include "xi_wire.h"

namespace {

using namespace xinput;
using namespace handmade;

// Prints before it aborts, because abort() does not return. The abort is what makes the fuzzer
// keep the input as a crash, and the text on stderr tells which promise failed.
[[noreturn]] void broken(const char* promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// An ordinary function rather than assert(), so the checks stay in a build with NDEBUG defined.
void check(bool holds, const char* promise) {
    if (!holds) {
        broken(promise);
    }
}

// State and scan are large; one of each, reset per input.
DriverState state;
Scan scanned;

// The ids come from a short list so that scans and later events often agree on a device. 128 is
// the first that needs an eighth bit, and 0xFFFF narrows to 255 where someEvent casts an id to
// uint8_t.
constexpr uint16_t kDeviceIds[] = {2, 3, 10, 11, 12, 13, 0, 127, 128, 255, 0xFFFF};

// Half the draws come from the table. Two free 16-bit draws would match about once in 65536, and
// most events would then name a device that no scan has listed.
uint16_t someDevice(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) {
        return kDeviceIds[input.ConsumeIntegralInRange<size_t>(0, std::size(kDeviceIds) - 1)];
    }
    return input.ConsumeIntegral<uint16_t>();
}

// Feeds axis limits, event values and the screen size. The extremes are there for the arithmetic:
// an axis from INT32_MIN to INT32_MAX spans 4294967295, which no int32_t holds.
int32_t edgyInt(FuzzedDataProvider& input) {
    static const int32_t edges[] = {0,     1,     -1,        63,        -64,  24000,
                                    18000, 65536, INT32_MAX, INT32_MIN, 2047, 100};
    if (input.ConsumeBool()) {
        return edges[input.ConsumeIntegralInRange<size_t>(0, std::size(edges) - 1)];
    }
    return input.ConsumeIntegral<int32_t>();
}

// A label: one of the atoms the driver looks for, mostly, or anything.
uint32_t someAtom(FuzzedDataProvider& input) {
    // Four draws in five take a known atom. That atom may itself be 0, since the entry point
    // leaves some of them out of state.atoms.
    if (input.ConsumeIntegralInRange<int>(0, 4) != 0) {
        return state.atoms[input.ConsumeIntegralInRange<int>(0, knownAtomCount - 1)];
    }
    return input.ConsumeIntegral<uint32_t>();
}

// A message copied to exactly its size on the heap, so that a read past its end is a
// sanitizer report (a vector's spare capacity would hide it).
class Exact {
public:
    // Empty bytes still give a non-null pointer, with size 0. An empty message is therefore a
    // different case from the (nullptr, 0) that stands for a reply that never came.
    explicit Exact(const Bytes& bytes)
        : bytes_(std::make_unique<uint8_t[]>(bytes.size())), size_(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), bytes_.get());
    }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    // Makes the class movable but not copyable. When the vector in drain grows, the pointer moves
    // and the block keeps its address and its exact size.
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

// The length is an upper bound: ConsumeBytes returns fewer bytes when the input runs out.
Bytes someBytes(FuzzedDataProvider& input, size_t most) {
    return input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, most));
}

// Pokes a few bytes of an otherwise well-formed message: counts and lengths that lie.
void damage(FuzzedDataProvider& input, Bytes& bytes) {
    const int pokes = input.ConsumeIntegralInRange<int>(0, 3);
    // The emptiness test guards the index range below, where size() - 1 would wrap to the largest
    // size_t for an empty message.
    for (int i = 0; i < pokes && !bytes.empty(); ++i) {
        bytes[input.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] =
            input.ConsumeIntegral<uint8_t>();
    }
    // One time in eight the length changes too, to anything from nothing to 8 bytes more. A
    // 32-byte message ends up with 0 to 40 bytes, and added bytes are zero.
    if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
        bytes.resize(input.ConsumeIntegralInRange<size_t>(0, bytes.size() + 8));
    }
}

// Fills `devices` as well as returning the reply, so that scan can build the device-types reply
// from the same list. It reads state.atoms, which must be set before.
Bytes structuredScan(FuzzedDataProvider& input, std::vector<Device>& devices) {
    // Several names come in stylus and eraser pairs that differ in one word, others are fragments
    // of such names, and the last ends in a number far beyond 32 bits.
    static const char* const names[] = {"Virtual Pen Tablet Pen stylus",
                                        "Virtual Pen Tablet Pen eraser",
                                        "Other Tablet eraser",
                                        "Other Tablet stylus",
                                        "Virtual core pointer",
                                        "",
                                        "eraser",
                                        " stylus  ",
                                        "xwayland-tablet stylus:13",
                                        "xwayland-tablet eraser:13",
                                        "xwayland-tablet cursor:13",
                                        "xwayland-tablet stylus:4",
                                        "xwayland-pointer:13",
                                        "xwayland-",
                                        ":4",
                                        "cursor:",
                                        "Tablet eraser:99999999999999999999"};
    const int count = input.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < count; ++i) {
        Device device;
        // Nothing keeps the ids apart, so two devices of one scan can share an id. checkState
        // still expects findTool to lead back to each present tool.
        device.id = someDevice(input);
        device.name = input.ConsumeBool()
                          ? names[input.ConsumeIntegralInRange<size_t>(0, std::size(names) - 1)]
                          : input.ConsumeRandomLengthString(200);
        device.use = input.ConsumeIntegralInRange<uint16_t>(0, 6);
        device.enabled = input.ConsumeIntegralInRange<int>(0, 5) != 0;
        device.typeAtom = someAtom(input);
        const int valuators = input.ConsumeIntegralInRange<int>(0, 7);
        for (int v = 0; v < valuators; ++v) {
            Valuator valuator{};
            // Half the numbers are the position in the list. The rest are arbitrary, so they can
            // leave gaps, repeat or lie far beyond the number of valuators.
            valuator.number =
                input.ConsumeBool() ? static_cast<uint16_t>(v) : input.ConsumeIntegral<uint16_t>();
            // The remainder keeps the index within the first penAxisCount atoms. Once v reaches
            // that count the labels start again, which gives a device two valuators with the same
            // label.
            valuator.label = input.ConsumeIntegralInRange<int>(0, 3) != 0
                                 ? state.atoms[v % penAxisCount]
                                 : someAtom(input);
            // Minimum and maximum are drawn independently, so a range can be empty or upside down,
            // for example 24000 to -64.
            valuator.minimum = edgyInt(input);
            valuator.maximum = edgyInt(input);
            valuator.resolution = input.ConsumeBool() ? 57 : input.ConsumeIntegral<uint32_t>();
            device.valuators.push_back(valuator);
        }
        devices.push_back(device);
    }
    return deviceQueryReply(devices);
}

// Each device's OpenDevice reply: the wacom driver's classes, Xwayland's, any list, any
// bytes, or none (the request failed).
bool openDeviceClasses(FuzzedDataProvider& input) {
    Bytes reply;
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: reply = openDeviceReply(kWacomToolClasses); break;
        case 1: reply = openDeviceReply(kXwaylandToolClasses); break;
        case 2:
            reply = openDeviceReply(
                input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 12)));
            damage(input, reply);
            break;
        case 3: reply = someBytes(input, 64); break;
        // A null pointer with length 0 stands for the failed request. It goes through the parser
        // like the other cases, so the parser decides what a missing reply means.
        default: return parseProximityClass(nullptr, 0);
    }
    const Exact exact(reply);
    return parseProximityClass(exact.data(), exact.size());
}

// Plays one whole rescan: a device query, the device types, one OpenDevice answer per device
// found, then applyScan. It serves both as a step of its own and as the answer to
// state.rescanNeeded in refresh.
void scan(FuzzedDataProvider& input) {
    std::vector<Device> devices;
    Bytes query;
    Bytes types;
    if (input.ConsumeBool()) {
        query = structuredScan(input, devices);
        // Built from the same list as the query, so the two replies agree unless damage changes
        // one of them.
        types = deviceTypesReply(devices);
        if (input.ConsumeBool()) {
            damage(input, query);
            damage(input, types);
        }
    } else {
        query = someBytes(input, 600);
        types = someBytes(input, 100);
    }
    const Exact exactQuery(query);
    const Exact exactTypes(types);
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
        // The return value is not looked at here: a failed query is applied all the same. A reply
        // that is present but does not parse takes the other path, where applyScan is skipped and
        // the state stays as it was.
        parseDeviceQuery(nullptr, 0, state.atoms, scanned);  // the query failed
        applyScan(state, scanned);
    } else if (parseDeviceQuery(exactQuery.data(), exactQuery.size(), state.atoms, scanned)) {
        // Comes after the query has been parsed, since it adds to the devices that the query put
        // into `scanned`.
        parseDeviceTypes(exactTypes.data(), exactTypes.size(), scanned);
        for (int i = 0; i < scanned.count; ++i) {
            // Has to be set before applyScan, which hands the scan to the state. checkState later
            // compares a tool's proximityClass with the event classes it selects.
            scanned.devices[i].proximityClass = openDeviceClasses(input);
        }
        applyScan(state, scanned);
    }
}

std::vector<Value> someValues(FuzzedDataProvider& input) {
    std::vector<Value> values;
    const int count = input.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < count; ++i) {
        // Half the numbers stay within 0 to 6, where the scanned devices' valuators mostly are.
        // The others reach 100, which lies in the fourth 32-bit word of a valuator mask. Numbers
        // may repeat and come in no order.
        const uint32_t valuator = input.ConsumeBool()
                                      ? input.ConsumeIntegralInRange<uint32_t>(0, 6)
                                      : input.ConsumeIntegralInRange<uint32_t>(0, 100);
        values.push_back({valuator, edgyInt(input)});
    }
    return values;
}

// Builds one message. Raw events get two of the ten cases and arbitrary bytes get the last two.
// The built events may be damaged at the end, while the arbitrary ones return early.
Bytes someEvent(FuzzedDataProvider& input) {
    const uint16_t device = someDevice(input);
    Bytes event;
    switch (input.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
        case 1: {
            const uint16_t types[] = {XCB_INPUT_RAW_MOTION, XCB_INPUT_RAW_BUTTON_PRESS,
                                      XCB_INPUT_RAW_BUTTON_RELEASE};
            const uint16_t type = types[input.ConsumeIntegralInRange<size_t>(0, 2)];
            // A raw event names both a device and the source behind it. Half the time they differ,
            // so code that takes one for the other meets different ids.
            const uint16_t source = input.ConsumeBool() ? device : someDevice(input);
            const auto detail = static_cast<uint32_t>(edgyInt(input));
            if (input.ConsumeBool()) {
                event = rawEvent(type, device, source, someValues(input), detail);
                break;
            }
            // Xwayland's shape: raw x and y in pixels with a fraction, processed in its range.
            std::vector<BothValues> values;
            // Here the value from someValues goes into the second number, and the first is drawn
            // on its own. The two lists of the event therefore rarely agree, and reading the wrong
            // one shows. The braces are evaluated left to right, which fixes the order of the
            // draws.
            for (const Value& value : someValues(input)) {
                values.push_back({value.valuator,
                                  fixed(edgyInt(input), input.ConsumeIntegral<uint32_t>()),
                                  fixed(value.raw, input.ConsumeIntegral<uint32_t>())});
            }
            event = rawEventOf(type, device, source, values, detail);
            break;
        }
        case 2:
            // The event holds its device in one byte, so the cast drops the high half of a 16-bit
            // id: 0x010A becomes 10.
            event = proximityEvent(input.ConsumeBool(), static_cast<uint8_t>(device),
                                   input.ConsumeBool());
            break;
        case 3: {
            std::vector<int32_t> values;
            const int count = input.ConsumeIntegralInRange<int>(0, 6);
            for (int i = 0; i < count; ++i) {
                values.push_back(edgyInt(input));
            }
            event = deviceValuatorEvent(
                static_cast<uint8_t>(device), input.ConsumeIntegral<uint8_t>(), values,
                input.ConsumeBool(), input.ConsumeBool() ? -1 : input.ConsumeIntegral<uint8_t>());
            break;
        }
        case 4:
            event = deviceMappingNotify(static_cast<uint8_t>(device),
                                        input.ConsumeIntegralInRange<uint8_t>(0, 3));
            break;
        case 5: event = propertyChanged(device, someAtom(input)); break;
        case 6: event = hierarchyChanged(); break;
        case 7: event = errorEvent(); break;
        default: {
            // Anything, under a code the driver knows now and then.
            event = someBytes(input, 120);
            // Random bytes would seldom start with a code that the parser goes on to decode. In
            // half the cases the first byte is therefore replaced, while the rest stays arbitrary.
            if (!event.empty() && input.ConsumeBool()) {
                const uint8_t codes[] = {XCB_GE_GENERIC,  kFirstEvent,      kFirstEvent + 8,
                                         kFirstEvent + 9, kFirstEvent + 11, 0};
                event[0] = codes[input.ConsumeIntegralInRange<size_t>(0, std::size(codes) - 1)];
                // A generic event carries the extension's opcode in its second byte. Without this
                // the bytes would mostly look like another extension's event.
                if (event.size() > 1 && event[0] == XCB_GE_GENERIC) {
                    event[1] = kOpcode;
                }
            }
            return event;
        }
    }
    if (input.ConsumeIntegralInRange<int>(0, 3) == 0) {
        damage(input, event);
    }
    return event;
}

// A reply to the round trips a change asks for: a button map or a threshold, one that
// never came, or none yet.
void answerTool(FuzzedDataProvider& input, Tool& tool) {
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: {
            Bytes reply = buttonMapReply(
                input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 40)));
            damage(input, reply);
            const Exact exact(reply);
            applyButtonMap(tool, parseButtonMap(exact.data(), exact.size()));
            break;
        }
        case 1: {
            // X properties come in formats 8, 16 and 32; 24 is one that the protocol does not
            // define.
            const uint8_t formats[] = {32, 16, 8, 24};
            Bytes reply = integerPropertyReply(
                edgyInt(input), input.ConsumeBool(),
                formats[input.ConsumeIntegralInRange<size_t>(0, std::size(formats) - 1)]);
            damage(input, reply);
            const Exact exact(reply);
            applyPressureThreshold(tool, parseIntegerProperty(exact.data(), exact.size()));
            break;
        }
        case 2: {
            const Exact reply(someBytes(input, 64));
            applyButtonMap(tool, parseButtonMap(reply.data(), reply.size()));
            applyPressureThreshold(tool, parseIntegerProperty(reply.data(), reply.size()));
            break;
        }
        case 3: applyPressureThreshold(tool, parseIntegerProperty(nullptr, 0)); break;
        case 4: applyButtonMap(tool, parseButtonMap(nullptr, 0)); break;
        default: break;
    }
}

// The round trips the flags ask for, answered or not: each apply clears its own flag.
void refresh(FuzzedDataProvider& input) {
    // When the draw says no, the flag stays set and the events that follow meet a state whose
    // rescan is still due.
    if (state.rescanNeeded && input.ConsumeBool()) {
        scan(input);
    }
    // Runs after the scan, which can change the number of tablets and their tools, so the bound is
    // read from the new state.
    for (int tablet = 0; tablet < state.tabletCount; ++tablet) {
        for (Tool& tool : state.tablets[tablet].tools) {
            if (tool.mapChanged || tool.thresholdChanged) {
                answerTool(input, tool);
            }
        }
    }
}

// Applied to packets still queued as well as to those taken. It uses the tablet count of the
// moment, so a queued packet must still fit after a rescan has removed tablets.
void checkPacket(const PACKET& packet) {
    // Each tablet has three cursors in a row: cursor 5 belongs to tablet 5 / 3 = 1 and has role 5
    // % 3 = 2, the eraser.
    check(packet.pkCursor / 3 < static_cast<uint32_t>(state.tabletCount),
          "a packet's cursor belongs to a known tablet");
    check(packet.pkZ == 0 && packet.pkOrientation.orTwist == 0, "z and twist are 0");
    // Angles are in tenths of a degree, so 3600 would be the full turn and has to appear as 0.
    check(packet.pkOrientation.orAzimuth >= 0 && packet.pkOrientation.orAzimuth < 3600,
          "azimuth in 0..3599");
    check(packet.pkOrientation.orAltitude >= -900 && packet.pkOrientation.orAltitude <= 900,
          "altitude in -900..900");
    // The sign of the altitude and the cursor must agree both ways: 600 on cursor 2 fails, and so
    // does -600 on cursor 1. Altitude 0 has no sign and passes for each cursor.
    check((packet.pkOrientation.orAltitude < 0) == (packet.pkCursor % 3 == 2) ||
              packet.pkOrientation.orAltitude == 0,
          "only the eraser's altitude is negative");
}

void checkState() {
    // The counts are checked first because the loops below use them as bounds. A bad count would
    // otherwise send the checks themselves out of the arrays.
    check(state.tabletCount >= 0 && state.tabletCount <= kMaxTablets, "tablet count in bounds");
    check(state.queueLength >= 0 && state.queueLength <= kPacketQueueCapacity,
          "queue length in bounds");
    check(state.queueHead >= 0 && state.queueHead < kPacketQueueCapacity, "queue head in bounds");
    for (int i = 0; i < state.queueLength; ++i) {
        // The queue is a ring. With the head on the last slot, i = 0 reads that slot and i = 1
        // wraps round to slot 0.
        checkPacket(state.queue[(state.queueHead + i) % kPacketQueueCapacity]);
    }
    if (state.pending.active) {
        check(toolAt(state, state.pending.tablet, state.pending.role) != nullptr,
              "a pending proximity change belongs to a tool");
    }
    bool present = false;
    for (int tablet = 0; tablet < state.tabletCount; ++tablet) {
        for (int role = 0; role < toolRoleCount; ++role) {
            const Tool& tool = state.tablets[tablet].tools[role];
            present = present || tool.present;
            if (!tool.present) {
                continue;
            }
            check(tool.known, "a present tool is known");
            check(tool.axes[axisX].present && tool.axes[axisY].present &&
                      tool.axes[axisPressure].present,
                  "a present tool has x, y and pressure");
            // Compares addresses, not ids. If two present tools had the same id, findTool could
            // return just one of them and the check would fail for the other.
            check(findTool(state, tool.deviceId) == &tool, "one present tool per device id");
            uint32_t classes[kMaxToolEventClasses];
            const int count = toolEventClasses(tool, state.codes, classes);
            // Also guards the loop below, which reads `count` entries of the array.
            check(count == (tool.proximityClass ? 3 : 1),
                  "a tool selects proximity exactly when its device has the class");
            for (int c = 0; c < count; ++c) {
                // An X Input event class is the device id shifted left by 8 with the event code in
                // the low byte. Device 10 gives 2560 plus the code, and the shift brings back 10.
                check(classes[c] >> 8 == tool.deviceId, "a tool's event classes name its device");
            }
            const PressMarks marks = pressMarks(tool);
            // With the release mark above the press mark, a pressure between the two would count
            // as pressed and released at once.
            check(marks.release <= marks.press, "the release mark is not above the press mark");
            check(tool.tip != TipSource::compositor ||
                      (marks.press == marks.release &&
                       marks.press == static_cast<uint32_t>(tool.axes[axisPressure].minimum)),
                  "where the compositor puts the tip down, both marks are the axis minimum");
        }
    }
    // `present` was gathered over all roles of all known tablets, so this compares hasTablet with
    // a full search.
    check(present == hasTablet(state), "hasTablet says whether a tool is present");
}

// Takes packets without handling any event first. A capacity of 0 is allowed and must yield
// nothing.
void take(FuzzedDataProvider& input) {
    const int32_t capacity = input.ConsumeIntegralInRange<int32_t>(0, 70);
    // Exactly the room asked for, so that a write past it is a sanitizer report.
    auto out = std::make_unique<PACKET[]>(static_cast<size_t>(capacity) + (capacity == 0));
    // Read before the call, since takePackets shortens the queue. With 5 queued and room for 3, at
    // most 3 are taken and the rest must remain.
    const int32_t before = state.queueLength;
    const int32_t taken = takePackets(state, out.get(), capacity);
    check(taken >= 0 && taken <= capacity && taken <= before, "takes at most what was asked");
    check(state.queueLength == before - taken, "what was taken left the queue");
    for (int32_t i = 0; i < taken; ++i) {
        checkPacket(out[static_cast<size_t>(i)]);
    }
}

// A drain in the order the driver runs one (xi_driver.cpp): the queue first, then one
// event at a time, applied, the server asked what it flagged, and its packets taken, until
// the buffer is full; when the events run out, a pending proximity change completes.
void drain(FuzzedDataProvider& input) {
    // All events are built before the first is applied. Answers drawn in refresh therefore come
    // from the input after the bytes of the events.
    std::vector<Exact> events;
    const int count = input.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < count; ++i) {
        events.emplace_back(someEvent(input));
    }
    const int32_t capacity = input.ConsumeIntegralInRange<int32_t>(0, 20);
    auto out = std::make_unique<PACKET[]>(static_cast<size_t>(capacity) + (capacity == 0));
    // Older packets leave first. If they fill the buffer, or its capacity is 0, the loop does not
    // run and none of the events is applied.
    int32_t taken = takePackets(state, out.get(), capacity);
    size_t next = 0;
    while (taken < capacity) {
        if (next == events.size()) {
            // Reached when the events have run out and there is still room. A buffer that fills up
            // earlier leaves the pending change for a later step.
            finishProximity(state);
            taken += takePackets(state, out.get() + taken, capacity - taken);
            break;
        }
        // Events not reached before the buffer is full are dropped when the function returns.
        const Exact& event = events[next++];
        applyEvent(state, parseEvent(state.codes, event.data(), event.size()));
        // Comes between applying the event and taking its packets, so a rescan or new tool
        // settings are in place before takePackets runs.
        if (refreshNeeded(state)) {
            refresh(input);
        }
        // The offset and the remaining room move together: after 5 of 20 packets the next call may
        // write 15, starting at out[5].
        taken += takePackets(state, out.get() + taken, capacity - taken);
    }
    check(taken >= 0 && taken <= capacity, "a drain fills at most its buffer");
    for (int32_t i = 0; i < taken; ++i) {
        checkPacket(out[static_cast<size_t>(i)]);
    }
}

// Asks each question twice, first for the size alone and then with a buffer of that size. Nothing
// changes the state in between, so both answers must agree.
void ask(FuzzedDataProvider& input) {
    // Values on both sides of the limits. With three cursors to a tablet, cursor 47 is the last of
    // tablet 15 and cursor 48 the first of tablet 16.
    static const uint32_t categories[] = {0,
                                          WTI_DEFSYSCTX,
                                          WTI_DEFCONTEXT,
                                          WTI_DEVICES,
                                          WTI_DEVICES + 1,
                                          WTI_DEVICES + 15,
                                          WTI_DEVICES + 16,
                                          WTI_CURSORS,
                                          WTI_CURSORS + 1,
                                          WTI_CURSORS + 2,
                                          WTI_CURSORS + 4,
                                          WTI_CURSORS + 47,
                                          WTI_CURSORS + 48,
                                          0xFFFFFFFF};
    const uint32_t category =
        input.ConsumeBool()
            ? categories[input.ConsumeIntegralInRange<size_t>(0, std::size(categories) - 1)]
            : input.ConsumeIntegral<uint32_t>();
    const uint32_t index = input.ConsumeBool() ? input.ConsumeIntegralInRange<uint32_t>(0, 20)
                                               : input.ConsumeIntegral<uint32_t>();
    const uint32_t size = answerInfo(state, category, index, nullptr);
    // Precedes the allocation, so an absurd size is reported as a broken promise instead of as a
    // failed or huge allocation.
    check(size <= sizeof(LOGCONTEXTA), "no answer is larger than the context record");
    // Exactly the bytes the answer said it needs: a write past them is a sanitizer report.
    auto output = std::make_unique<uint8_t[]>(size + (size == 0));
    check(answerInfo(state, category, index, output.get()) == size,
          "an answer has the same size with and without a buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The state is a global that outlives the call. Without the reset an input's result would
    // depend on the inputs run before it, and a crash could not be reproduced alone.
    resetState(state);
    for (int atom = 0; atom < knownAtomCount; ++atom) {
        // Now and then a server that lacks one of the atoms.
        state.atoms[atom] =
            input.ConsumeIntegralInRange<int>(0, 15) == 0 ? 0 : 300 + static_cast<uint32_t>(atom);
    }
    state.codes = ExtensionCodes{
        kOpcode,
        static_cast<uint8_t>(input.ConsumeIntegralInRange<int>(0, 15) == 0 ? 0 : kFirstEvent)};
    state.screenWidth = edgyInt(input);
    state.screenHeight = edgyInt(input);

    // Ends because choosing a step uses up at least one byte. A step that runs out of input midway
    // still finishes, since FuzzedDataProvider then returns the lowest value of each range.
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 7)) {
            case 0: scan(input); break;
            case 1:
            case 2: {
                const Exact event(someEvent(input));
                applyEvent(state, parseEvent(state.codes, event.data(), event.size()));
                break;
            }
            case 3: refresh(input); break;
            case 4: take(input); break;
            case 5: drain(input); break;
            case 6: ask(input); break;
            default: finishProximity(state); break;
        }
        // Runs after each step, so a broken promise is reported at the step that broke it, before
        // later steps can cover it up.
        checkState();
    }
    return 0;
}
