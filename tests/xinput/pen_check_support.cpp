/*
 * Drives a loaded Wintab driver through a pen session and compares what it reports with what the X
 * server says on separate connections. The driver's entry points come first, then the server's
 * facts about the stylus, then an opened context whose handle the session polls. While commands
 * move the pen, polled packets pile up in one growing list, and a second X connection records the
 * pressure at which the server pressed or released the tip. Waiting for a segment means testing
 * the newest packet in that list against an end state. Setup failures and segments that never
 * settle go to giveUp, while wrong values go to expect and the run continues.
 */
#include "pen_check_support.h"

#include <dlfcn.h>
#include <xcb/xinput.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "check_report.h"
#include "pen_segment.h"

// The library is never closed here, because the returned pointers lead into it and must stay valid
// for the whole run. giveUp must not return, since the code after it uses the library and each
// symbol unchecked.
Driver loadDriver(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        giveUp(std::string("dlopen: ") + dlerror());
    }
    auto symbol = [&](const char* name) {
        void* found = dlsym(library, name);
        if (found == nullptr) {
            giveUp(std::string(name) + " not exported");
        }
        return found;
    };
    return Driver{reinterpret_cast<decltype(&WTInfoA)>(symbol("WTInfoA")),
                  reinterpret_cast<decltype(&WTOpenA)>(symbol("WTOpenA")),
                  reinterpret_cast<decltype(&WTClose)>(symbol("WTClose")),
                  reinterpret_cast<decltype(&WTPacketsGet)>(symbol("WTPacketsGet")),
                  reinterpret_cast<decltype(&WTGetA)>(symbol("WTGetA")),
                  reinterpret_cast<decltype(&WTQueueSizeGet)>(symbol("WTQueueSizeGet"))};
}

// The null display name makes XCB use DISPLAY, and screenNumber receives the screen named there.
// The caller owns the connection and has to disconnect it.
xcb_connection_t* connectToServer(int& screenNumber) {
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        giveUp("the check cannot connect to the X server");
    }
    // XI 2.2, or raw events stop while any client holds a grab.
    std::free(xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
    return connection;
}

ServerFacts askServer(const char* deviceName) {
    ServerFacts facts;
    int screenNumber = 0;
    xcb_connection_t* connection = connectToServer(screenNumber);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // XCB offers screens only through an iterator, so the default screen is reached by stepping:
    // screen 0 takes no step, screen 2 takes two.
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    facts.screenWidth = screens.data->width_in_pixels;
    facts.screenHeight = screens.data->height_in_pixels;

    auto atom = [&](const char* name) {
        // The 1 is only-if-exists: an unknown label gives 0 instead of creating a new atom on the
        // server.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        return value;
    };
    const xcb_atom_t labels[3] = {atom("Abs X"), atom("Abs Y"), atom("Abs Pressure")};

    xcb_input_xi_query_device_reply_t* devices = xcb_input_xi_query_device_reply(
        connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr);
    if (devices == nullptr) {
        giveUp("XIQueryDevice failed");
    }
    for (auto info = xcb_input_xi_query_device_infos_iterator(devices); info.rem > 0;
         xcb_input_xi_device_info_next(&info)) {
        // The name in the reply has no terminating null, so the string is built from pointer and
        // length.
        const std::string name(
            xcb_input_xi_device_info_name(info.data),
            static_cast<size_t>(xcb_input_xi_device_info_name_length(info.data)));
        if (name != deviceName) {
            continue;
        }
        facts.deviceId = info.data->deviceid;
        for (auto device = xcb_input_xi_device_info_classes_iterator(info.data); device.rem > 0;
             xcb_input_device_class_next(&device)) {
            if (device.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) {
                continue;
            }
            const auto* valuator = reinterpret_cast<const xcb_input_valuator_class_t*>(device.data);
            // Axes are recognised by label, not by position, and stored as 0 for X, 1 for Y and 2
            // for pressure. Just the whole part of each 32.32 fixed-point limit is kept.
            for (int axis = 0; axis < 3; ++axis) {
                if (valuator->label == labels[axis]) {
                    facts.minimum[axis] = valuator->min.integral;
                    facts.maximum[axis] = valuator->max.integral;
                }
            }
            // Raw events identify a valuator by number and carry no label, so TipWatch needs this
            // number to find the pressure.
            if (valuator->label == labels[2]) {
                facts.pressureValuator = valuator->number;
            }
        }
    }
    std::free(devices);
    xcb_disconnect(connection);
    // Id 0 stands for all devices in XInput 2, so no real device has it and it can mean that the
    // name was not found.
    if (facts.deviceId == 0) {
        giveUp(std::string("no device named ") + deviceName);
    }
    return facts;
}

// Fills defaults with the driver's default context and record with the one actually opened; the
// caller needs record again to try reopening after the server has gone. Each step uses the one
// before: the default context is copied, altered, opened and then read back.
HCTX openAsTheLibraryDoes(const Driver& driver, const ServerFacts& stylus, LOGCONTEXTA& defaults,
                          LOGCONTEXTA& record) {
    expect(driver.info(0, 0, nullptr) != 0, "the probe finds the tablet");
    defaults = LOGCONTEXTA{};
    expect(driver.info(WTI_DEFSYSCTX, 0, &defaults) == sizeof defaults, "a default system context");
    // Valuator limits are inclusive, hence the + 1: a range of 0 to 999 has an extent of 1000.
    expect(defaults.lcInOrgX == stylus.minimum[0] &&
               defaults.lcInExtX == stylus.maximum[0] - stylus.minimum[0] + 1 &&
               defaults.lcInExtY == stylus.maximum[1] - stylus.minimum[1] + 1,
           "the context's input is the valuator ranges");
    expect(defaults.lcOutExtX == defaults.lcInExtX && defaults.lcOutExtY == defaults.lcInExtY,
           "the output is at full resolution");
    expect(defaults.lcSysExtX == stylus.screenWidth && defaults.lcSysExtY == stylus.screenHeight,
           "lcSys is the screen");
    record = defaults;
    // Eight bytes are the seven letters and the terminating null; the rest of the name field keeps
    // the default's bytes, which the memcmp below also compares.
    std::memcpy(record.lcName, "Scribix", 8);
    record.lcPktData = kPacketData;
    record.lcPktMode = 0;
    record.lcMoveMask = 0;
    // Button releases are reported for the same buttons as presses; without this a tip going up
    // might bring no packet of its own.
    record.lcBtnUpMask = record.lcBtnDnMask;
    HCTX context = driver.open(desktopWindow(), &record, 1);
    if (context == nullptr) {
        giveUp("WTOpenA gave no context");
    }
    expect(driver.queueSize(context) == 128, "the batch is 128 packets");
    // WTGetA gives back the record the context was opened with, every field of it. Its
    // name and move mask are not the default context's, so a driver that answered with
    // its own default context, or a record of its own making, fails here.
    expect(std::strcmp(record.lcName, defaults.lcName) != 0 &&
               record.lcMoveMask != defaults.lcMoveMask,
           "the record opened differs from the default context");
    LOGCONTEXTA opened;
    // The filler makes a field that the driver leaves unwritten show up as a difference in the
    // comparison.
    std::memset(&opened, 0x5A, sizeof opened);
    expect(driver.get(context, &opened) == 1 && std::memcmp(&opened, &record, sizeof opened) == 0,
           "WTGetA gives back the record opened, every field");
    // The address of record serves as a handle that the driver cannot have given out.
    expect(driver.get(reinterpret_cast<HCTX>(&record), &opened) == 0,
           "WTGetA knows no context but the one it opened");
    AXIS pressureAxis{};
    // 16 is the size in bytes of an AXIS, four 32-bit fields.
    expect(driver.info(WTI_DEVICES + record.lcDevice, DVC_NPRESSURE, &pressureAxis) == 16 &&
               pressureAxis.axMin == stylus.minimum[2] && pressureAxis.axMax == stylus.maximum[2],
           "DVC_NPRESSURE is the pressure valuator's range");
    return context;
}

TipWatch::TipWatch(const ServerFacts& tool)
    : device_(tool.deviceId), pressureValuator_(tool.pressureValuator) {
    int screenNumber = 0;
    connection_ = connectToServer(screenNumber);
    opcode_ = xcb_get_extension_data(connection_, &xcb_input_id)->major_opcode;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    // The request reads the mask words directly behind the header, so both sit in one struct; the
    // 1 in the header is the number of such words.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
               XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
    xcb_input_xi_select_events(connection_, screens.data->root, 1, &mask.head);
    // Waits until the server has processed the selection, so that pen movement started after
    // construction is not missed.
    roundTrip();
}

TipWatch::~TipWatch() {
    xcb_disconnect(connection_);
}

// Returns the tip changes since the previous call and empties the queue, so calling it and
// dropping the result sets a fresh starting point. The round trip comes first because events the
// server sent before its reply are then already in the queue.
std::vector<TipChange> TipWatch::changes() {
    roundTrip();
    std::vector<TipChange> changes;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        take(event, changes);
        std::free(event);
    }
    return changes;
}

// Any request with a reply would do; the answer itself is thrown away.
void TipWatch::roundTrip() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void TipWatch::take(const xcb_generic_event_t* event, std::vector<TipChange>& changes) {
    // The top bit marks events sent by another client with SendEvent, so it is masked off before
    // the type is compared.
    if ((event->response_type & 0x7F) != XCB_GE_GENERIC) {
        return;
    }
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != opcode_) {
        return;
    }
    // RawMotion and RawButtonRelease have RawButtonPress's layout.
    auto* raw = const_cast<xcb_input_raw_button_press_event_t*>(
        reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event));
    const bool press = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
    const bool release = generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE;
    if ((!press && !release && generic->event_type != XCB_INPUT_RAW_MOTION) ||
        raw->deviceid != device_ || raw->sourceid != device_) {
        return;  // another event, another device, or the master's copy
    }
    // The raw values are in valuator order, one per bit set in the mask.
    const uint32_t* mask = xcb_input_raw_button_press_valuator_mask(raw);
    const int words = xcb_input_raw_button_press_valuator_mask_length(raw);
    // The values are packed: with bits 0 and 2 set, values[0] belongs to valuator 0 and values[1]
    // to valuator 2. So index advances per set bit, not per valuator.
    const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues_raw(raw);
    int index = 0;
    for (int valuator = 0; valuator < words * 32; ++valuator) {
        if (((mask[valuator / 32] >> (valuator % 32)) & 1u) == 0) {
            continue;
        }
        // An event without the pressure bit leaves pressure_ at the last value seen, which also
        // carries over between calls of changes().
        if (valuator == pressureValuator_) {
            pressure_ = values[index].integral;
        }
        ++index;
    }
    // Done after the valuators, so a change carries the pressure of its own event if that has one.
    // Button 1 is the tip.
    if ((press || release) && raw->detail == 1) {
        changes.push_back({press, pressure_});
    }
}

// Appends one batch to the session's list and tells whether it brought anything; a zero or
// negative count adds nothing.
bool Session::read() {
    Packet batch[128];
    const int32_t count = driver_.packetsGet(context_, 128, batch);
    seen_.insert(seen_.end(), batch, batch + (count > 0 ? count : 0));
    return count > 0;
}

// Makes the full number of reads even when some come back empty, so 100 reads watch for at least
// 200 ms. The result holds just the packets that arrived during them.
std::vector<Packet> Session::drainReads(int reads) {
    const size_t from = seen_.size();
    for (int i = 0; i < reads; ++i) {
        read();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return since(from);
}

// from is an earlier packet count and must not exceed the present one. The list only grows, so
// such a count stays valid.
std::vector<Packet> Session::since(size_t from) const {
    return std::vector<Packet>(seen_.begin() + static_cast<std::ptrdiff_t>(from), seen_.end());
}

// Both bounds are inclusive, and the 64-bit parameters keep unsigned pressures and signed
// coordinates from wrapping in the subtraction.
bool near(int64_t value, int64_t expected, int64_t tolerance) {
    return value >= expected - tolerance && value <= expected + tolerance;
}

// Equal neighbours pass, and so does an empty list; a single fall fails.
bool pressureRises(const std::vector<Packet>& packets) {
    uint32_t last = 0;
    for (const Packet& packet : packets) {
        if (packet.pkNormalPressure < last) {
            return false;
        }
        last = packet.pkNormalPressure;
    }
    return true;
}

std::string describe(const Packet& packet) {
    char text[200];
    std::snprintf(
        text, sizeof text, "cursor %u buttons %#x x %d y %d pressure %u azimuth %d altitude %d",
        packet.pkCursor, packet.pkButtons, packet.pkX, packet.pkY, packet.pkNormalPressure,
        packet.pkOrientation.orAzimuth, packet.pkOrientation.orAltitude);
    return text;
}

std::string recent(const std::vector<Packet>& seen, size_t count) {
    std::string text;
    // Comparing first avoids unsigned wrap-around: with 3 packets and a count of 10 it starts at
    // 0, with 25 and 10 at 15.
    for (size_t i = seen.size() > count ? seen.size() - count : 0; i < seen.size(); ++i) {
        text += "\n    " + describe(seen[i]);
    }
    return text;
}

// The command goes through the shell, so callers put quotes around device names and paths that may
// contain spaces.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        giveUp("`" + command + "` failed");
    }
}

// Connects the pen and the session to playSegment through callbacks. They capture by reference,
// which holds because io does not outlive this call. On failure the latest packets are added to
// the message.
void settle(PenProgram& pen, Session& session, const std::string& label,
            const std::vector<std::string>& commands,
            const std::function<bool(const Packet&)>& endState) {
    SegmentIo io;
    io.send = [&](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        pen.send(text);
    };
    io.played = [&](const std::string& played) { return pen.heard(played); };
    io.read = [&] { return session.read(); };
    // An empty string says that the end state holds. The packet list spans all segments, so the
    // first test matters only until the session's first packet; after that the newest packet may
    // stem from an earlier segment.
    io.differences = [&]() -> std::string {
        if (session.seen().empty()) {
            return "no packet yet";
        }
        return endState(session.newest()) ? ""
                                          : "the newest packet is " + describe(session.newest());
    };
    io.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    io.now = [] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
    // Bounds that only catch a hang: far beyond the slowest segment seen under valgrind on
    // a loaded machine. The end state decides when a segment is over, not the time.
    SettleTimes times;
    times.playing = 60000;
    times.settling = 60000;
    const std::string failure = playSegment(label, commands, io, times);
    if (!failure.empty()) {
        giveUp(failure + recent(session.seen()));
    }
}

// Expects the eraser's buttons set to 3 1 2 beforehand. The driver counts from zero, so physical
// button 1 mapped to logical 3 reads as map[0] == 2, while the stylus's unchanged first button
// reads as 0.
void expectTheEraserMapped312(const Driver& driver) {
    uint8_t map[32] = {};
    expect(driver.info(WTI_CURSORS + 2, CSR_BUTTONMAP, map) == 32 && map[0] == 2,
           "CSR_BUTTONMAP follows the server's map");
    uint8_t stylusMap[32] = {};
    expect(driver.info(WTI_CURSORS + 1, CSR_BUTTONMAP, stylusMap) == 32 && stylusMap[0] == 0,
           "the stylus keeps its own map");
}

// Has to come last, as it stops the X server and closes the context that session still polls.
// Packets are asked for before WTClose, while the handle is valid, and closing must succeed even
// without a server. The final open reuses a record that was accepted earlier, so its refusal comes
// from the lost server.
void expectTheServerToEnd(const Driver& driver, Session& session, PenProgram& pen, HCTX context,
                          LOGCONTEXTA& record, const std::string& chain,
                          const std::string& workdir) {
    run("'" + chain + "' stop '" + workdir + "' >/dev/null");
    pen.stop();
    expect(session.drainReads(150).empty(), "no packets once the server is gone");
    Packet buffer[4];
    expect(driver.packetsGet(context, 4, buffer) == 0, "WTPacketsGet gives 0");
    expect(driver.close(context) == 1, "WTClose closes it");
    expect(driver.info(0, 0, nullptr) == 0, "the probe finds nothing");
    expect(driver.open(desktopWindow(), &record, 1) == nullptr, "WTOpenA fails cleanly");
}
