// The simulated driver's state and its six Wintab functions.
#include "sim_driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim_session.h"

namespace {

constexpr int kMaxCursors = 64;
constexpr int kMaxDevices = 16;
constexpr int kMaxOpenContexts = 16;
// simSetCursor silently drops a new cursor once the array is full, so this check at compile time
// keeps the array at least as large as the session limit.
static_assert(kSessionCursorLimit <= kMaxCursors);

// Guarded by simMutex. Each array here is paired with a count or a head and length, and slots
// outside that range hold stale data that must not be read.
struct SimState {
    uint32_t probeAnswer;
    LOGCONTEXTA defaultContext;
    // Kept at or below sizeof(LOGCONTEXTA) by simSetDefaultContext, so that answerInfo can copy
    // this many bytes without reading past the record.
    uint32_t defaultContextBytes;
    HCTX openHandle;
    int32_t queueSize;
    bool contextRecordDelivered;
    HWND desktopWindow;

    SimCursor cursors[kMaxCursors];
    int cursorCount;
    SimDevice devices[kMaxDevices];
    int deviceCount;

    // Open contexts and the record each was opened with (what WTGetA gives back).
    HCTX openContexts[kMaxOpenContexts];
    // Runs parallel to openContexts: the same index describes the same open, so both arrays must
    // be shifted together.
    LOGCONTEXTA openRecords[kMaxOpenContexts];
    int openContextCount;

    // The next free slot is (queueHead + queueLength) % kSimQueueLimit. With the head at 65535 and
    // three packets queued, they sit in slots 65535, 0 and 1, and the next goes into slot 2.
    SimPacket queue[kSimQueueLimit];   // a ring, oldest at queueHead
    int32_t queueHead;
    int32_t queueLength;

    int32_t scriptedCounts[kSimScriptLimit];
    int32_t scriptLength;
    int32_t scriptNext;

    SimCall calls[kSimCallLogCapacity];
    // Keeps rising past kSimCallLogCapacity, so it must be checked against the capacity before it
    // is used as an index into calls.
    uint32_t callCount;
    uint32_t callsTo[simFunctionCount];
};

SimState sim;

// The clock sessions play by, in milliseconds.
struct SimClock {
    bool manual;
    int64_t manualReading;   // the manual clock's time
    int64_t offset;          // added to the steady clock by simAdvanceClock
    bool byReads;            // the session moves on by reads that find the queue empty, not by time
};

SimClock simClock;

// The loaded session and how far it has played.
struct SessionPlayer {
    bool loaded;
    bool started;
    int64_t startedAt;   // the clock's reading at the first WTOpenA after loading
    std::vector<SessionPacket> packets;
    std::size_t next;    // the first packet not yet queued
};

SessionPlayer session;

// The library calls the driver from one thread at a time, but tests feed the driver from
// others (a Java thread queueing packets): one lock guards the driver's state.
std::recursive_mutex simMutex;
using SimLock = std::lock_guard<std::recursive_mutex>;

// Entries of the library into the driver that found another one still inside: the
// library's callers promise to serialise their calls, and this shows whether they do.
std::atomic<int32_t> entriesInFlight{0};
std::atomic<uint32_t> overlappingEntries{0};

// Held for the length of each Wintab function (and GetDesktopWindow): counts the entry
// before taking the lock, so an overlap shows even though the lock serialises the bodies.
class DriverEntry {
public:
    // The argument is evaluated before the lock is taken, so a thread that has to wait for the
    // mutex is already counted while it waits.
    DriverEntry() : lock_(countedEntry()) {}
    // This body runs before lock_ is destroyed, so the count drops while the mutex is still held.
    // The next holder therefore can't finish its own entry before this one is uncounted.
    ~DriverEntry() { entriesInFlight.fetch_sub(1); }
    DriverEntry(const DriverEntry&) = delete;
    DriverEntry& operator=(const DriverEntry&) = delete;

private:
    static std::recursive_mutex& countedEntry() {
        // fetch_add gives the count before the addition. The first thread in gets 0; a second
        // arriving meanwhile gets 1 and records one overlap.
        if (entriesInFlight.fetch_add(1) != 0) {
            overlappingEntries.fetch_add(1);
        }
        return simMutex;
    }
    SimLock lock_;
};

LOGCONTEXTA makeDefaultContext() {
    LOGCONTEXTA record{};
    std::strcpy(record.lcName, "Simulated System Context");
    record.lcOptions = 0x0001;            // a system context: the pen moves the cursor
    record.lcStatus = 0;
    record.lcLocks = 0;
    record.lcMsgBase = 0x7FF0;
    record.lcDevice = 0;
    record.lcPktRate = 133;
    record.lcPktData = PK_X | PK_Y | PK_BUTTONS;
    record.lcPktMode = PK_BUTTONS;        // relative buttons: the library must override it
    record.lcMoveMask = PK_X | PK_Y;
    record.lcBtnDnMask = 0x00000007;
    record.lcBtnUpMask = 0x00000001;      // differs from the down mask on purpose
    record.lcInOrgX = 0;
    record.lcInOrgY = 0;
    record.lcInOrgZ = 0;
    record.lcInExtX = 44704;
    record.lcInExtY = 27940;
    record.lcInExtZ = 0;
    record.lcOutOrgX = 0;
    record.lcOutOrgY = 0;
    record.lcOutOrgZ = 0;
    record.lcOutExtX = 1920;
    // Negative while lcInExtY is positive, so output y runs the opposite way to tablet y. Code
    // under test has to cope with the sign.
    record.lcOutExtY = -1080;
    record.lcOutExtZ = 0;
    record.lcSensX = 0x00010000;
    record.lcSensY = 0x00010000;
    record.lcSensZ = 0x00010000;
    record.lcSysMode = 0;
    record.lcSysOrgX = 0;
    record.lcSysOrgY = 0;
    record.lcSysExtX = 1920;
    record.lcSysExtY = 1080;
    record.lcSysSensX = 0x00010000;
    record.lcSysSensY = 0x00010000;
    return record;
}

// Button i maps to i for each of the 32 entries. buttonMapClaimedBytes stays 0 from the
// value-initialisation, so the cursor reports the byte count it really delivers.
SimCursor makeIdentityCursor(uint32_t number, uint8_t pressureButton, uint32_t releaseMark,
                             uint32_t pressMark) {
    SimCursor cursor{};
    cursor.cursor = number;
    cursor.pressureButtonDelivered = true;
    cursor.pressureButton = pressureButton;
    cursor.buttonMapBytes = 32;
    for (uint8_t i = 0; i < 32; ++i) {
        cursor.buttonMap[i] = i;
    }
    cursor.marksDelivered = true;
    cursor.marks[0] = releaseMark;
    cursor.marks[1] = pressMark;
    return cursor;
}

// The caller must hold simMutex and fills in the returned entry in place. Since the entry starts
// zeroed, a function that returns early without touching result is logged as having returned 0.
// With 4096 calls kept, the next one is written to the shared overflow entry.
SimCall& logCall(SimFunction function) {
    static SimCall overflow;   // calls past the log's capacity are counted, not kept
    ++sim.callsTo[function];
    SimCall& call = sim.callCount < kSimCallLogCapacity ? sim.calls[sim.callCount] : overflow;
    ++sim.callCount;
    // simClearCalls resets only the counts, so a reused slot still holds an earlier call until it
    // is wiped here.
    call = SimCall{};
    call.function = function;
    return call;
}

int findOpenContext(HCTX context) {
    for (int i = 0; i < sim.openContextCount; ++i) {
        // A null handle never matches, even if one were stored. Opens share one handle unless
        // simSetOpenHandle changes it, so with duplicates the oldest open is the one found.
        if (context != nullptr && sim.openContexts[i] == context) {
            return i;
        }
    }
    return -1;
}

// The result points into sim.cursors, so use it only while holding simMutex: simSetCursor may
// overwrite the entry and a reset may reuse it.
const SimCursor* findCursor(uint32_t number) {
    for (int i = 0; i < sim.cursorCount; ++i) {
        if (sim.cursors[i].cursor == number) {
            return &sim.cursors[i];
        }
    }
    return nullptr;
}

const SimDevice* findDevice(uint32_t number) {
    for (int i = 0; i < sim.deviceCount; ++i) {
        if (sim.devices[i].device == number) {
            return &sim.devices[i];
        }
    }
    return nullptr;
}

// Copies `bytes` into `output` when there is an output; returns the bytes delivered.
uint32_t deliver(void* output, const void* source, uint32_t bytes) {
    if (output == nullptr) {
        return bytes;   // a null output asks only for the size
    }
    std::memcpy(output, source, bytes);
    return bytes;
}

uint32_t answerInfo(uint32_t category, uint32_t index, void* output) {
    // The probe answer is returned as it stands and nothing is written to output, even when one is
    // given.
    if (category == 0) {
        return sim.probeAnswer;
    }
    if (category == WTI_DEFSYSCTX && index == 0) {
        return deliver(output, &sim.defaultContext, sim.defaultContextBytes);
    }
    // Device and cursor categories overlap (200 is device 100 and cursor 0): the index
    // tells which one is meant.
    if (index == DVC_NPRESSURE) {
        // The subtraction is unsigned. Category 200 gives device 100, while a category below
        // WTI_DEVICES wraps to a huge number that matches no ordinary device.
        const SimDevice* device = findDevice(category - WTI_DEVICES);
        if (device == nullptr || !device->pressureAxisDelivered) {
            return 0;
        }
        return deliver(output, &device->pressureAxis, sizeof(AXIS));
    }
    const SimCursor* cursor = findCursor(category - WTI_CURSORS);
    if (cursor == nullptr) {
        return 0;
    }
    switch (index) {
    case CSR_NPBUTTON:
        return cursor->pressureButtonDelivered ? deliver(output, &cursor->pressureButton, 1) : 0;
    case CSR_BUTTONMAP: {
        // The cap at 32 keeps the copy inside buttonMap whatever buttonMapBytes says. With
        // buttonMapBytes 32 and buttonMapClaimedBytes 64, the caller gets 32 bytes written and an
        // answer of 64.
        const uint32_t written =
            deliver(output, cursor->buttonMap, std::min<uint32_t>(cursor->buttonMapBytes, 32));
        return cursor->buttonMapClaimedBytes != 0 ? cursor->buttonMapClaimedBytes : written;
    }
    case CSR_NPBTNMARKS:
        return cursor->marksDelivered ? deliver(output, cursor->marks, sizeof cursor->marks) : 0;
    default:
        return 0;
    }
}

int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t clockReading() {
    return simClock.manual ? simClock.manualReading : steadyMilliseconds() + simClock.offset;
}

// A full queue drops its oldest packet for the new one, as a reader that falls behind
// would rather lose old pen positions than fall further behind.
void queuePacket(const SimPacket& packet) {
    // With the ring full and the head at 5, the head moves to 6 and the length falls to 65535. The
    // write then lands at (6 + 65535) % 65536 = 5, the slot just freed.
    if (sim.queueLength == kSimQueueLimit) {
        sim.queueHead = (sim.queueHead + 1) % kSimQueueLimit;
        --sim.queueLength;
    }
    sim.queue[(sim.queueHead + sim.queueLength) % kSimQueueLimit] = packet;
    ++sim.queueLength;
}

// Moves the session's packets whose time has come into the queue. Called wherever the
// queue is read or added to, so packets arrive in time order with those queued by hand.
void playDuePackets() {
    if (!session.started || simClock.byReads) {
        return;
    }
    const int64_t elapsed = clockReading() - session.startedAt;
    while (session.next < session.packets.size() &&
           static_cast<int64_t>(session.packets[session.next].time) <= elapsed) {
        queuePacket(session.packets[session.next].packet);
        ++session.next;
    }
}

// Paced by reads: a read that finds the queue empty lets the session's next packet (and
// any that share its time) come for the read after it, so a reader gets every packet,
// however late it reads.
void playNextOnEmptyRead() {
    if (!session.started || !simClock.byReads || sim.queueLength != 0 ||
        session.next >= session.packets.size()) {
        return;
    }
    const uint32_t time = session.packets[session.next].time;
    while (session.next < session.packets.size() && session.packets[session.next].time == time) {
        queuePacket(session.packets[session.next].packet);
        ++session.next;
    }
}

void copyMessage(const std::string& message, char* output, uint32_t outputSize) {
    if (output == nullptr || outputSize == 0) {
        return;
    }
    // outputSize is at least 1 here, so the subtraction can't wrap. A 20-character message in an
    // 8-byte buffer is cut to 7 characters and the terminator.
    const std::size_t length = std::min<std::size_t>(message.size(), outputSize - 1);
    std::memcpy(output, message.data(), length);
    output[length] = '\0';
}

// A session named by the environment that cannot be loaded leaves no tablet at all: a
// program then sees "no tablet", and stderr says why.
void loadSessionFromEnvironment() {
    const char* path = std::getenv("SCRIBIX_SESSION");
    if (path == nullptr || *path == '\0') {
        return;
    }
    char error[1024];
    const char* clock = std::getenv("SCRIBIX_SESSION_CLOCK");
    const std::string pace = clock == nullptr ? "" : clock;
    if (pace != "" && pace != "steady" && pace != "reads") {
        std::snprintf(error, sizeof error, "SCRIBIX_SESSION_CLOCK: \"%.40s\" is neither steady nor reads",
                      pace.c_str());
    } else if (simLoadSession(path, error, sizeof error)) {
        simPaceSessionByReads(pace == "reads");
        return;
    }
    std::fprintf(stderr, "simulated Wintab driver: %s\n", error);
    std::fflush(stderr);
    simSetProbeAnswer(0);
    simSetOpenHandle(nullptr);
}

// A program that never touches the controls (the demo) finds the default tablet, or the
// session SCRIBIX_SESSION names.
struct ResetAtLoad {
    ResetAtLoad() {
        simReset();
        loadSessionFromEnvironment();
    }
} resetAtLoad;

}  // namespace

extern "C" {

uint32_t WINTAB_API WTInfoA(uint32_t category, uint32_t index, void* output) {
    const DriverEntry entry;
    SimCall& call = logCall(simWTInfoA);
    call.category = category;
    call.index = index;
    call.outputGiven = output != nullptr;
    const uint32_t answer = answerInfo(category, index, output);
    call.result = static_cast<int32_t>(answer);
    return answer;
}

HCTX WINTAB_API WTOpenA(HWND window, LOGCONTEXTA* record, int32_t enable) {
    const DriverEntry entry;
    SimCall& call = logCall(simWTOpenA);
    call.window = window;
    call.enable = enable;
    // Copied before the refusal checks, so the log shows what was asked for even when the open
    // fails.
    if (record != nullptr) {
        call.record = *record;
    }
    if (record == nullptr || sim.openHandle == nullptr ||
        sim.openContextCount == kMaxOpenContexts) {
        return nullptr;
    }
    // Each open takes its own slot even when the handle repeats, so two opens with one handle need
    // two closes.
    sim.openContexts[sim.openContextCount] = sim.openHandle;
    sim.openRecords[sim.openContextCount] = *record;
    ++sim.openContextCount;
    if (session.loaded && !session.started) {
        session.started = true;
        session.startedAt = clockReading();
    }
    call.context = sim.openHandle;
    call.result = 1;
    return sim.openHandle;
}

int32_t WINTAB_API WTClose(HCTX context) {
    const DriverEntry entry;
    SimCall& call = logCall(simWTClose);
    call.context = context;
    const int open = findOpenContext(context);
    if (open < 0) {
        return 0;
    }
    // Closes the gap and keeps the remaining opens in order. If the same handle was opened twice,
    // the later open survives and the handle still works.
    for (int i = open + 1; i < sim.openContextCount; ++i) {
        sim.openContexts[i - 1] = sim.openContexts[i];
        sim.openRecords[i - 1] = sim.openRecords[i];
    }
    --sim.openContextCount;
    call.result = 1;
    return 1;
}

int32_t WINTAB_API WTPacketsGet(HCTX context, int32_t maxPackets, void* packets) {
    const DriverEntry entry;
    SimCall& call = logCall(simWTPacketsGet);
    call.context = context;
    call.maxPackets = maxPackets;
    call.outputGiven = packets != nullptr;
    const bool scripted = sim.scriptNext < sim.scriptLength;
    const int32_t reported = scripted ? sim.scriptedCounts[sim.scriptNext++] : 0;
    if (findOpenContext(context) < 0 || (maxPackets <= 0 && !scripted)) {
        return 0;
    }
    playDuePackets();
    int32_t count = std::max(0, std::min(maxPackets, sim.queueLength));
    if (scripted) {
        count = std::min(count, std::max(reported, 0));
    }
    if (count == 0) {
        playNextOnEmptyRead();
    }
    auto* out = static_cast<SimPacket*>(packets);
    for (int32_t i = 0; i < count; ++i) {
        const SimPacket& packet = sim.queue[(sim.queueHead + i) % kSimQueueLimit];
        if (out != nullptr) {
            out[i] = packet;
        }
    }
    sim.queueHead = (sim.queueHead + count) % kSimQueueLimit;
    sim.queueLength -= count;
    call.result = scripted ? reported : count;
    return call.result;
}

int32_t WINTAB_API WTGetA(HCTX context, LOGCONTEXTA* record) {
    const DriverEntry entry;
    SimCall& call = logCall(simWTGetA);
    call.context = context;
    call.outputGiven = record != nullptr;
    const int open = findOpenContext(context);
    if (open < 0 || record == nullptr || !sim.contextRecordDelivered) {
        return 0;
    }
    *record = sim.openRecords[open];
    call.result = 1;
    return 1;
}

int32_t WINTAB_API WTQueueSizeGet(HCTX context) {
    const DriverEntry entry;
    SimCall& call = logCall(simWTQueueSizeGet);
    call.context = context;
    // This is the configured answer only. It neither limits the ring nor follows the number of
    // packets waiting.
    call.result = findOpenContext(context) < 0 ? 0 : sim.queueSize;
    return call.result;
}

}  // extern "C"

SIM_API void simReset() {
    // The mutex must be recursive because the setters and simClearCalls called below take it again
    // on this thread.
    const SimLock lock(simMutex);
    sim.probeAnswer = sizeof(LOGCONTEXTA);
    sim.defaultContext = makeDefaultContext();
    sim.defaultContextBytes = sizeof(LOGCONTEXTA);
    sim.openHandle = kSimDefaultHandle;
    sim.queueSize = 32;
    sim.contextRecordDelivered = true;
    sim.desktopWindow = kSimDesktopWindow;

    // Cleared before the setters run, since they add to or replace what is there and would leave
    // other cursors and devices behind.
    sim.cursorCount = 0;
    sim.deviceCount = 0;
    const SimCursor penTip = makeIdentityCursor(1, 0, 20, 30);
    const SimCursor eraser = makeIdentityCursor(2, 0, 20, 30);
    simSetCursor(&penTip);
    simSetCursor(&eraser);
    SimDevice tablet{};
    tablet.device = 0;
    tablet.pressureAxisDelivered = true;
    tablet.pressureAxis = AXIS{0, 1023, 0, 0};
    simSetDevice(&tablet);

    sim.openContextCount = 0;
    sim.queueHead = 0;
    sim.queueLength = 0;
    sim.scriptLength = 0;
    sim.scriptNext = 0;
    session = SessionPlayer{};
    simClock = SimClock{};
    // entriesInFlight is left alone: an entry in progress on another thread will still subtract
    // itself, and zeroing the count would send it below 0.
    overlappingEntries.store(0);
    simClearCalls();
}

SIM_API void simSetProbeAnswer(uint32_t answer) {
    const SimLock lock(simMutex);
    sim.probeAnswer = answer;
}
SIM_API void simSetDefaultContext(const LOGCONTEXTA* record, uint32_t bytesDelivered) {
    const SimLock lock(simMutex);
    sim.defaultContext = *record;
    sim.defaultContextBytes = std::min<uint32_t>(bytesDelivered, sizeof(LOGCONTEXTA));
}

SIM_API void simGetDefaultContext(LOGCONTEXTA* record) {
    const SimLock lock(simMutex);
    *record = sim.defaultContext;
}
SIM_API void simSetOpenHandle(HCTX handle) {
    const SimLock lock(simMutex);
    sim.openHandle = handle;
}
SIM_API void simSetQueueSize(int32_t size) {
    const SimLock lock(simMutex);
    sim.queueSize = size;
}
SIM_API void simSetContextRecordDelivered(bool delivered) {
    const SimLock lock(simMutex);
    sim.contextRecordDelivered = delivered;
}

SIM_API void simSetCursor(const SimCursor* cursor) {
    const SimLock lock(simMutex);
    for (int i = 0; i < sim.cursorCount; ++i) {
        if (sim.cursors[i].cursor == cursor->cursor) {
            sim.cursors[i] = *cursor;
            return;
        }
    }
    // A new cursor beyond kMaxCursors is ignored without any sign to the caller; replacing a known
    // one still works when the array is full.
    if (sim.cursorCount < kMaxCursors) {
        sim.cursors[sim.cursorCount++] = *cursor;
    }
}

SIM_API void simSetDevice(const SimDevice* device) {
    const SimLock lock(simMutex);
    for (int i = 0; i < sim.deviceCount; ++i) {
        if (sim.devices[i].device == device->device) {
            sim.devices[i] = *device;
            return;
        }
    }
    if (sim.deviceCount < kMaxDevices) {
        sim.devices[sim.deviceCount++] = *device;
    }
}

SIM_API bool simQueuePackets(const SimPacket* packets, int32_t count) {
    const SimLock lock(simMutex);
    // Due session packets go in first, so they stay ahead of the new ones and the room is measured
    // after them.
    playDuePackets();
    // All or nothing: with 65530 packets queued, 7 more are refused and none is added. Unlike
    // queuePacket, this never drops old packets to make room.
    if (count < 0 || count > kSimQueueLimit - sim.queueLength) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        sim.queue[(sim.queueHead + sim.queueLength) % kSimQueueLimit] = packets[i];
        ++sim.queueLength;
    }
    return true;
}

SIM_API int32_t simQueuedPackets() {
    const SimLock lock(simMutex);
    playDuePackets();
    return sim.queueLength;
}
SIM_API void simScriptPacketCounts(const int32_t* counts, int32_t count) {
    const SimLock lock(simMutex);
    // A new script replaces whatever was left of the old one. A negative count becomes 0, which
    // ends scripting, and entries past kSimScriptLimit are ignored.
    sim.scriptLength = std::clamp(count, 0, kSimScriptLimit);
    sim.scriptNext = 0;
    std::copy(counts, counts + sim.scriptLength, sim.scriptedCounts);
}

SIM_API int32_t simOpenContexts() {
    const SimLock lock(simMutex);
    return sim.openContextCount;
}
SIM_API uint32_t simCallCount() {
    const SimLock lock(simMutex);
    return sim.callCount;
}
SIM_API const SimCall* simCall(uint32_t index) {
    const SimLock lock(simMutex);
    // The pointer leads into the live log and outlives the lock. After simClearCalls the same slot
    // is overwritten by a later call, so copy whatever must last.
    return index < sim.callCount && index < kSimCallLogCapacity ? &sim.calls[index] : nullptr;
}

SIM_API uint32_t simCallsTo(SimFunction function) {
    const SimLock lock(simMutex);
    return function < simFunctionCount ? sim.callsTo[function] : 0;
}

SIM_API void simClearCalls() {
    const SimLock lock(simMutex);
    sim.callCount = 0;
    std::fill(std::begin(sim.callsTo), std::end(sim.callsTo), 0u);
}

SIM_API bool simLoadSession(const char* path, char* error, uint32_t errorSize) {
    const SimLock lock(simMutex);
    // Read into a local first, so that a fault leaves the driver's tablet, queue and current
    // session as they were.
    SessionFile file{};
    std::string message;
    if (!readSessionFile(path, file, message)) {
        copyMessage(message, error, errorSize);
        return false;
    }
    sim.cursorCount = 0;
    for (const SimCursor& cursor : file.cursors) {
        simSetCursor(&cursor);
    }
    sim.deviceCount = 0;
    SimDevice tablet{};
    tablet.device = 0;
    tablet.pressureAxisDelivered = true;
    tablet.pressureAxis = file.pressureAxis;
    simSetDevice(&tablet);
    sim.queueHead = 0;
    sim.queueLength = 0;
    // Contexts already open stay open but don't start the new session; its timeline waits for
    // another successful WTOpenA.
    session = SessionPlayer{};
    session.loaded = true;
    session.packets = std::move(file.packets);
    copyMessage("", error, errorSize);
    return true;
}

SIM_API void simUseManualClock(bool manual) {
    const SimLock lock(simMutex);
    if (manual == simClock.manual) {
        return;
    }
    // Taken before the switch so that time doesn't jump. Going manual at 5000 and advancing 250
    // gives 5250; going back when the steady clock shows 9000 sets the offset to -3750, and the
    // reading is still 5250.
    const int64_t reading = clockReading();
    simClock.manual = manual;
    if (manual) {
        simClock.manualReading = reading;
    } else {
        simClock.offset = reading - steadyMilliseconds();
    }
}

SIM_API void simPaceSessionByReads(bool byReads) {
    const SimLock lock(simMutex);
    simClock.byReads = byReads;
}

// Only the reading changes here. Packets that become due join the queue at the next WTPacketsGet,
// simQueuePackets or simQueuedPackets.
SIM_API void simAdvanceClock(uint32_t milliseconds) {
    const SimLock lock(simMutex);
    if (simClock.manual) {
        simClock.manualReading += milliseconds;
    } else {
        simClock.offset += milliseconds;
    }
}

SIM_API void simSetDesktopWindow(HWND window) {
    const SimLock lock(simMutex);
    sim.desktopWindow = window;
}
SIM_API HWND simDesktopWindow() {
    // Counted as an entry but not passed to logCall, so it never shows up in simCallCount or the
    // log.
    const DriverEntry entry;   // the library's GetDesktopWindow call
    return sim.desktopWindow;
}

SIM_API uint32_t simOverlappingEntries() { return overlappingEntries.load(); }

SIM_API uint32_t simProbeUnserialised() {
    const DriverEntry entry;
    return sim.probeAnswer;
}