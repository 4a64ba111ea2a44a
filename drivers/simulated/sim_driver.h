// The simulated Wintab driver: a stand-in for WINTAB32.dll (and for USER32's
// GetDesktopWindow on the Linux host) that tests and the demo script. It answers the
// six Wintab functions from a scripted tablet and records every call it receives.
#pragma once

#include <cstdint>

#include "wintab.h"

#if defined(_WIN32)
#if defined(SIM_DRIVER_BUILD)
#define SIM_API extern "C" __declspec(dllexport)
#else
#define SIM_API extern "C" __declspec(dllimport)
#endif
#else
#define SIM_API extern "C" __attribute__((visibility("default")))
#endif

// A packet as the driver writes it: the one layout for kPacketData (wintab.h).
using SimPacket = PACKET;

// One cursor's answers to the cursor queries. A field left undelivered makes the query
// answer 0 bytes and write nothing.
struct SimCursor {
    uint32_t cursor;
    bool pressureButtonDelivered;   // CSR_NPBUTTON: one byte
    uint8_t pressureButton;
    uint32_t buttonMapBytes;        // CSR_BUTTONMAP: this many bytes of the map (at most 32)
    uint8_t buttonMap[32];
    uint32_t buttonMapClaimedBytes; // non-zero: the count CSR_BUTTONMAP reports instead, as a
                                    // faulty driver might (it still writes buttonMapBytes)
    bool marksDelivered;            // CSR_NPBTNMARKS: release mark, press mark
    uint32_t marks[2];
};

// One device's normal-pressure axis (DVC_NPRESSURE).
struct SimDevice {
    uint32_t device;
    bool pressureAxisDelivered;
    AXIS pressureAxis;
};

enum SimFunction : uint32_t {
    simWTInfoA,
    simWTOpenA,
    simWTClose,
    simWTPacketsGet,
    simWTGetA,
    simWTQueueSizeGet,
    simFunctionCount,
};

// One call as the driver received it.
struct SimCall {
    SimFunction function;
    uint32_t category;      // WTInfoA
    uint32_t index;         // WTInfoA
    bool outputGiven;       // WTInfoA, WTPacketsGet, WTGetA: a non-null output pointer
    HCTX context;           // the handle passed; for WTOpenA the handle returned
    HWND window;            // WTOpenA
    int32_t enable;         // WTOpenA
    int32_t maxPackets;     // WTPacketsGet
    int32_t result;         // what the call returned (WTOpenA: 1 if it gave a handle)
    LOGCONTEXTA record;     // WTOpenA: the record exactly as handed in
};

constexpr uint32_t kSimCallLogCapacity = 4096;
constexpr int32_t kSimScriptLimit = 64;
constexpr int32_t kSimQueueLimit = 65536;

// Back to the default tablet: the driver answers, delivers a default system context,
// opens contexts with handle kSimDefaultHandle, has a queue size of 32, an empty queue,
// device 0 with a 0..1023 pressure axis, a pen tip (cursor 1) and an eraser (cursor 2).
// The call log is emptied, the desktop window is non-null again, and there is no session.
SIM_API void simReset();

SIM_API void simSetProbeAnswer(uint32_t answer);
// The default system context, of which the first `bytesDelivered` bytes are copied
// (0: the driver delivers nothing and WTInfoA answers 0).
SIM_API void simSetDefaultContext(const LOGCONTEXTA* record, uint32_t bytesDelivered);
SIM_API void simGetDefaultContext(LOGCONTEXTA* record);
// The handle every following WTOpenA gives; null: the driver refuses.
SIM_API void simSetOpenHandle(HCTX handle);
SIM_API void simSetQueueSize(int32_t size);
// Whether WTGetA delivers the open context's record (as it was opened).
SIM_API void simSetContextRecordDelivered(bool delivered);
// Adds or replaces the answers for one cursor or one device.
SIM_API void simSetCursor(const SimCursor* cursor);
SIM_API void simSetDevice(const SimDevice* device);

// Appends packets to the driver's queue, oldest first; false when the queue is full.
SIM_API bool simQueuePackets(const SimPacket* packets, int32_t count);
SIM_API int32_t simQueuedPackets();
// Scripts the counts that the next `count` WTPacketsGet calls report, one per call, as a
// faulty driver might: more than asked, negative, or 0 with packets left. Each such call
// still copies (and removes) no more than it was asked for, what is queued, and a
// positive reported count. When the script runs out the driver is honest again.
SIM_API void simScriptPacketCounts(const int32_t* counts, int32_t count);
// Contexts opened and not yet closed.
SIM_API int32_t simOpenContexts();

// The call log: every call counts, the first kSimCallLogCapacity are kept.
SIM_API uint32_t simCallCount();
SIM_API const SimCall* simCall(uint32_t index);
SIM_API uint32_t simCallsTo(SimFunction function);
SIM_API void simClearCalls();

// Pen sessions (docs/session-format.md): a tablet and a timeline of packets, played in
// real time. Loading reads and checks the whole file first; on any fault it returns false
// with "<file>:<line>: <field>: <what is wrong>" in `error` (cut to fit errorSize bytes,
// always terminated) and changes nothing. Once loaded, the session's cursors and its pressure axis
// (as device 0) replace the driver's, the queue is emptied, and any session before is
// dropped. Its clock starts at the next WTOpenA that opens a context, and each packet joins
// the queue once the clock has passed its time. When the queue is full the oldest packet is
// dropped for each new one. simReset() drops the session.
// When the driver loads, it loads the session that SCRIBIX_SESSION names (if set and not
// empty); if that fails it prints the fault to stderr and answers as if there were no tablet
// (probe answer 0, WTOpenA refuses).
SIM_API bool simLoadSession(const char* path, char* error, uint32_t errorSize);
// Sessions play by the steady clock. A manual clock stands still except for
// simAdvanceClock, so tests are exact; switching keeps the current reading. simReset()
// returns to the steady clock.
SIM_API void simUseManualClock(bool manual);
// Moves the driver's clock forward, whichever clock it is.
SIM_API void simAdvanceClock(uint32_t milliseconds);
// Paced by reads instead of a clock: a WTPacketsGet that finds the queue empty lets the
// session's next packet (with any that share its time) come for the next read, so a reader
// gets every packet once, however late it reads. simReset() returns to the clock. When the
// driver loads, SCRIBIX_SESSION_CLOCK=reads asks for this for the session SCRIBIX_SESSION
// names (steady, or unset, for the clock; anything else is a fault, as a bad session is).
SIM_API void simPaceSessionByReads(bool byReads);

// What GetDesktopWindow returns on the Linux host (null: no desktop). Under Wine the
// real USER32 answers and this has no effect.
SIM_API void simSetDesktopWindow(HWND window);
// The desktop window as GetDesktopWindow gives it to the library (an entry, see below).
SIM_API HWND simDesktopWindow();

// Every control function and every Wintab function may be called from any thread. The
// library's entries (the six Wintab functions and GetDesktopWindow) are counted: an entry
// made while another is still inside the driver is an overlap, which a library whose
// callers serialise their calls never causes. simReset() sets the count to 0.
SIM_API uint32_t simOverlappingEntries();
// An entry of the kind the library makes, for tests that need to cause an overlap.
SIM_API uint32_t simProbeUnserialised();

// Where handles are 8 bytes, the driver's have bits set above bit 31, so a handle kept in
// 32 bits anywhere becomes another handle and fails a test instead of passing by luck.
// Where they are 4 bytes, the conversion keeps the low half (0), as the language defines.
constexpr uintptr_t kSimHandleHighBits = static_cast<uintptr_t>(UINT64_C(0x5C1B000000000000));
const HCTX kSimDefaultHandle = reinterpret_cast<HCTX>(kSimHandleHighBits | 0x5C1B0001u);
const HWND kSimDesktopWindow = reinterpret_cast<HWND>(kSimHandleHighBits | 0x00010010u);
