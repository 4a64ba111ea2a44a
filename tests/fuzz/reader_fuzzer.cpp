// The driver is outside input. This target drives the four exports through a fake JVM
// against a simulated driver whose every answer comes from the fuzzer's bytes, and
// checks after each step what the library promises whatever the driver says.
#include <sanitizer/asan_interface.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fake_jni.h"
#include "scribix_exports.h"
#include "sim_driver.h"
#include "sim_log.h"
#include "tablet.h"

namespace {

// Aborting makes the fuzzer treat a broken promise as a crash and keep the input that led to it;
// the text on stderr says which one. Nothing after a failed check runs.
[[noreturn]] void broken(const char* promise) {
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

void check(bool holds, const char* promise) {
    if (!holds) {
        broken(promise);
    }
}

// Values a driver is likely to get wrong, mixed with raw ones.
int32_t edgyInt(FuzzedDataProvider& input) {
    // 127, 128 and 129 sit around kMaxQueueCapacity, and 0 and the negatives reach the paths where
    // opening fails or a drain ends.
    static const int32_t edges[] = {0, 1, -1, 127, 128, 129, 500, INT32_MAX, INT32_MIN, 36};
    if (input.ConsumeBool()) {
        return edges[input.ConsumeIntegralInRange<size_t>(0, std::size(edges) - 1)];
    }
    return input.ConsumeIntegral<int32_t>();
}

uint32_t someCursor(FuzzedDataProvider& input) {
    // 0xFFFFFFFF is kNoCursor, the value lastCursor starts with, and 0xFFFFFFF0 makes the category
    // sum wrap: adding WTI_CURSORS (200) gives 184.
    static const uint32_t cursors[] = {0, 1, 2, 3, 0xFFFFFFFF, 0xFFFFFFF0};
    if (input.ConsumeBool()) {
        return cursors[input.ConsumeIntegralInRange<size_t>(0, std::size(cursors) - 1)];
    }
    return input.ConsumeIntegral<uint32_t>();
}

void scriptOpen(FuzzedDataProvider& input) {
    // A provider that has run out of bytes returns the low end of a range, so testing for 0 makes
    // an exhausted input take the failing branch here.
    simSetDesktopWindow(input.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : kSimDesktopWindow);
    LOGCONTEXTA record{};
    simGetDefaultContext(&record);
    record.lcDevice = input.ConsumeIntegralInRange<uint32_t>(0, 3);
    // Up to 200 goes past the 172 bytes of the record, so short, exact and overlong deliveries all
    // occur.
    const uint32_t delivered =
        input.ConsumeBool() ? sizeof record : input.ConsumeIntegralInRange<uint32_t>(0, 200);
    simSetDefaultContext(&record, delivered);
    // The handle range starts at 1, so only the first draw decides whether the open gives null.
    simSetOpenHandle(input.ConsumeIntegralInRange<int>(0, 7) == 0
                         ? nullptr
                         : handleNumber(input.ConsumeIntegralInRange<uintptr_t>(1, 0xFFFF)));
    // A negative size must make openContext close the context it has just opened; 129 or 500 is
    // cut to 128, and 0 gives a zero-length buffer.
    simSetQueueSize(edgyInt(input));
}

void queuePackets(FuzzedDataProvider& input) {
    // Up to 400 packets outgrow the largest buffer, so one read may need several batches: 400 at a
    // capacity of 128 drain as 128, 128, 128 and 16.
    const int count = input.ConsumeIntegralInRange<int>(0, 400);
    const uint32_t cursor = someCursor(input);
    std::vector<SimPacket> packets;
    // The byte test stops the queue from being padded with packets made of defaults once the input
    // is used up.
    for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        SimPacket packet{};
        // Packets mostly share one cursor; about one in eight draws again, so the cursor can
        // change between batches or inside one, where only the last packet counts.
        packet.pkCursor = input.ConsumeIntegralInRange<int>(0, 7) == 0 ? someCursor(input) : cursor;
        packet.pkButtons = input.ConsumeIntegral<uint32_t>();
        packet.pkX = i;
        packet.pkNormalPressure = input.ConsumeIntegral<uint32_t>();
        packets.push_back(packet);
    }
    simQueuePackets(packets.data(), static_cast<int32_t>(packets.size()));
}

// A negative or zero count ends readNewest's drain, and one above queueCapacity is clamped to the
// last slot. An empty list is possible too.
void scriptCounts(FuzzedDataProvider& input) {
    std::vector<int32_t> counts(input.ConsumeIntegralInRange<size_t>(0, 6));
    for (int32_t& count : counts) {
        count = edgyInt(input);
    }
    simScriptPacketCounts(counts.data(), static_cast<int32_t>(counts.size()));
}

void scriptCursor(FuzzedDataProvider& input) {
    SimCursor cursor{};
    cursor.cursor = someCursor(input);
    cursor.pressureButtonDelivered = input.ConsumeBool();
    cursor.pressureButton = input.ConsumeIntegral<uint8_t>();
    cursor.buttonMapBytes = input.ConsumeIntegralInRange<uint32_t>(0, 32);
    for (uint8_t& entry : cursor.buttonMap) {
        entry = input.ConsumeIntegral<uint8_t>();
    }
    // The claim is drawn apart from the bytes held and can exceed the 32 of loadCalibration's map.
    // With button 40 and a claim of 200, the button passes the first bound but not the second, so
    // it stays 40 and is tested as bit 8.
    cursor.buttonMapClaimedBytes = input.ConsumeBool() ? input.ConsumeIntegral<uint8_t>() : 0;
    cursor.marksDelivered = input.ConsumeBool();
    cursor.marks[0] = input.ConsumeIntegral<uint32_t>();
    cursor.marks[1] = input.ConsumeIntegral<uint32_t>();
    simSetCursor(&cursor);
}

// Device numbers 0 to 3 match the range scriptOpen gives lcDevice, so the context often names a
// scripted device. The axis ends are drawn independently and may be reversed or far apart:
// INT32_MIN to INT32_MAX wraps to a span of -1.
void scriptDevice(FuzzedDataProvider& input) {
    SimDevice device{};
    device.device = input.ConsumeIntegralInRange<uint32_t>(0, 3);
    device.pressureAxisDelivered = input.ConsumeBool();
    device.pressureAxis.axMin = edgyInt(input);
    device.pressureAxis.axMax = edgyInt(input);
    simSetDevice(&device);
    simSetContextRecordDelivered(input.ConsumeBool());
}

// The calibration loads in the driver calls logged: each is exactly CSR_NPBUTTON,
// CSR_BUTTONMAP, WTGetA, DVC_NPRESSURE, CSR_NPBTNMARKS, and nothing else asks anything.
std::vector<uint32_t> loadedCursors() {
    std::vector<uint32_t> cursors;
    // The body advances the index: by one past an unrelated call, by five past a whole load. A
    // null from simCall ends the walk.
    for (uint32_t i = 0; const SimCall* call = simCall(i);) {
        if (call->function != simWTInfoA && call->function != simWTGetA) {
            ++i;
            continue;
        }
        const SimCall* load[5];
        for (int k = 0; k < 5; ++k) {
            // Each entry is tested before its fields are read below, because a load cut short
            // would run off the end of the log.
            load[k] = simCall(i + static_cast<uint32_t>(k));
            check(load[k] != nullptr, "a calibration load makes five driver calls");
        }
        const uint32_t category = load[0]->category;
        // Calls 0, 1 and 4 must share the cursor's category. Call 3 asks about a device, so its
        // category is not compared.
        check(load[0]->function == simWTInfoA && load[0]->index == CSR_NPBUTTON &&
                  load[1]->function == simWTInfoA && load[1]->index == CSR_BUTTONMAP &&
                  load[1]->category == category && load[2]->function == simWTGetA &&
                  load[3]->function == simWTInfoA && load[3]->index == DVC_NPRESSURE &&
                  load[4]->function == simWTInfoA && load[4]->index == CSR_NPBTNMARKS &&
                  load[4]->category == category,
              "a calibration load asks four questions and reads the context once, in order");
        // Unsigned subtraction undoes the wrap of the addition in loadCalibration: category 184
        // gives back cursor 0xFFFFFFF0.
        cursors.push_back(category - WTI_CURSORS);
        i += 5;
    }
    return cursors;
}

void read(FuzzedDataProvider& input, const ScribixExports& scribix) {
    const bool nullArray = input.ConsumeIntegralInRange<int>(0, 9) == 0;
    // Lengths 0 to 12 lie on both sides of the eight elements a packet needs, and the filler makes
    // a stray write visible.
    FakeIntArray array{std::vector<jint>(input.ConsumeIntegralInRange<size_t>(0, 12), 0x5A5A)};
    array.elementsAvailable = input.ConsumeIntegralInRange<int>(0, 15) != 0;
    const bool classFound = input.ConsumeIntegralInRange<int>(0, 7) != 0;
    const std::vector<jint> before = array.elements;
    const bool open = tabletState.context != nullptr;
    // The read may change lastCursor, so the value is taken first; the chain of loads is checked
    // from it.
    const uint32_t lastCursorBefore = tabletState.lastCursor;
    simClearCalls();   // the log holds this read's calls from its start
    FakeJni jni;
    jni.exceptionClassFound = classFound;

    const jboolean result =
        scribix.readPacket(jni.env(), nullptr, nullArray ? nullptr : FakeJni::arrayRef(array));

    check(result == JNI_TRUE || result == JNI_FALSE, "a boolean is 0 or 1");
    // This comes before the branches because it must hold for every outcome, failures included.
    check(jni.outstandingElements == 0, "array elements are always released");
    if (!open) {
        check(result == JNI_FALSE, "a read without a context gives false");
        check(classFound ? jni.pendingException == "brelo/tablet/ScribixException" &&
                               jni.pendingMessage == "Packet read error."
                         : jni.pendingException == "java/lang/NoClassDefFoundError",
              "a read without a context throws the read error, or the lookup error remains");
        check(simCallCount() == 0, "a read without a context asks the driver nothing");
        check(array.elements == before, "a read without a context leaves the array alone");
        return;
    }
    for (const SimCall& call : driverCallsTo(simWTPacketsGet)) {
        check(call.context == tabletState.context && call.maxPackets == tabletState.queueCapacity,
              "the driver is asked for one buffer's worth through the open context");
    }
    // The null array is tested first, so its exception is required even when the queue has no
    // packet.
    if (nullArray) {
        check(result == JNI_FALSE && jni.pendingException == "java/lang/NullPointerException",
              "a null array throws NullPointerException");
    } else if (result == JNI_FALSE) {
        check(jni.calls.empty(), "no packet, no JNI call");
        check(array.elements == before, "no packet, the array is untouched");
    } else if (!array.elementsAvailable) {
        check(array.elements == before && jni.pendingException == "java/lang/OutOfMemoryError",
              "elements the JVM cannot give leave the array alone and its error pending");
    } else if (array.elements.size() >= 8) {
        // Element 7 is packetCursor. The cast keeps the bits, so cursor 0xFFFFFFFF compares as -1
        // on both sides.
        check(array.elements[7] == static_cast<jint>(tabletState.lastCursor),
              "the reported packet's cursor is the one calibrated for");
    } else {
        check(array.elements == before, "a short array is untouched");
    }

    if (simCallCount() > kSimCallLogCapacity) {
        return;   // more calls than the log keeps: the remaining checks need all of them
    }
    const std::vector<uint32_t> loads = loadedCursors();
    check(simCallsTo(simWTInfoA) + simCallsTo(simWTGetA) == loads.size() * 5,
          "no driver question outside a calibration load");
    // Each load must differ from the one before it, not from all earlier ones: starting at cursor
    // 1, loads 2, 1 pass and 2, 2 fail. With no loads, lastCursor must be unchanged.
    uint32_t previous = lastCursorBefore;
    for (const uint32_t cursor : loads) {
        check(cursor != previous, "a calibration is loaded only on a change of cursor");
        previous = cursor;
    }
    check(tabletState.lastCursor == previous, "the last load is the calibration in force");
}

void checkInvariants() {
    const bool open = tabletState.context != nullptr;
    check(open == (tabletState.packetBuffer != nullptr), "context null exactly when buffer null");
    // The driver's own count exposes a context left open by a failed or repeated initialize, which
    // tabletState alone could not show.
    check(simOpenContexts() == (open ? 1 : 0), "at most one context, and only while open");
    check(simOverlappingEntries() == 0, "driver calls never overlap");
    if (open) {
        check(tabletState.queueCapacity >= 0 && tabletState.queueCapacity <= kMaxQueueCapacity,
              "the capacity is 0 to 128 packets");
        const auto bytes = static_cast<size_t>(tabletState.queueCapacity) * sizeof(DriverPacket);
        // AddressSanitizer returns the first poisoned address in the region, or null when there is
        // none. A full buffer is 128 * 36 = 4608 bytes; a capacity of 0 asks about an empty region
        // and passes.
        check(__asan_region_is_poisoned(tabletState.packetBuffer, bytes) == nullptr,
              "the buffer has room for queueCapacity packets");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The fuzzer runs many inputs in one process and tabletState is process-wide, so without a
    // reset an input's result would depend on those before it.
    resetLibraryState();
    simReset();
    const ScribixExports& scribix = scribixExports();
    // Choosing a step uses up input, so the loop ends.
    while (input.remaining_bytes() > 0) {
        // A new FakeJni for each step keeps its calls and pending exception from being mistaken
        // for those of the next.
        FakeJni jni;
        switch (input.ConsumeIntegralInRange<int>(0, 8)) {
        case 0: {
            // A random 32-bit answer is almost never 0, so the absent driver gets half the draws.
            const uint32_t answer = input.ConsumeBool() ? 0 : input.ConsumeIntegral<uint32_t>();
            simSetProbeAnswer(answer);
            check(scribix.tabletAvailable(jni.env(), nullptr) == (answer != 0 ? JNI_TRUE : JNI_FALSE),
                  "the probe gives the driver's answer");
            check(jni.calls.empty(), "the probe calls no JNI function");
            break;
        }
        case 1: {
            scriptOpen(input);
            jni.exceptionClassFound = input.ConsumeIntegralInRange<int>(0, 7) != 0;
            scribix.initializeTablet(jni.env(), nullptr);
            // openContext closes the old context before anything can fail, so a context here means
            // that this initialize succeeded.
            const bool open = tabletState.context != nullptr;
            check(open == jni.calls.empty(), "initialize throws exactly when nothing is open");
            check(open || jni.pendingMessage == "Could not initialize tablet." ||
                      (!jni.exceptionClassFound &&
                       jni.pendingException == "java/lang/NoClassDefFoundError"),
                  "a failed initialize throws its message, or the lookup error remains");
            break;
        }
        // This step may come with nothing open, and closing must then be harmless.
        case 2:
            scribix.closeTablet(jni.env(), nullptr);
            check(tabletState.context == nullptr && jni.calls.empty(), "close closes, without JNI");
            break;
        case 3: queuePackets(input); break;
        case 4: scriptCounts(input); break;
        case 5: scriptCursor(input); break;
        case 6: scriptDevice(input); break;
        // Both 7 and 8 land here, giving reads two of the nine choices.
        default: read(input, scribix); break;
        }
        checkInvariants();
    }
    resetLibraryState();
    return 0;
}
