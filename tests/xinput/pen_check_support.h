// What the X Input driver's end-to-end checks share (pen_check.cpp on Xorg's wacom driver,
// xwayland_check.cpp on Xwayland): the built driver loaded as the library loads it, what
// the X server says on a connection of the check's own, the library's open step by step,
// polls that keep every packet, and segments of the virtual pen played and read until
// they settle (tests/support/pen_segment.h). A failed expectation is printed and counted
// (tests/support/check_report.h).
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pen_program.h"
#include "wintab.h"

using Packet = PACKET;  // the packet for kPacketData, which the checks open with

struct Driver {
    decltype(&WTInfoA) info;
    decltype(&WTOpenA) open;
    decltype(&WTClose) close;
    decltype(&WTPacketsGet) packetsGet;
    decltype(&WTGetA) get;
    decltype(&WTQueueSizeGet) queueSize;
};

Driver loadDriver(const char* path);

// The window the library passes to WTOpenA; the driver needs none.
inline HWND desktopWindow() {
    return reinterpret_cast<HWND>(uintptr_t{0x10010});
}

// A connection of the check's own, at XI 2.2.
xcb_connection_t* connectToServer(int& screenNumber);

// What the X server says about one of the pen's devices, asked on our own connection.
struct ServerFacts {
    uint16_t deviceId = 0;
    int32_t minimum[3] = {};  // x, y, pressure
    int32_t maximum[3] = {};
    uint16_t pressureValuator = 0;  // the number of the Abs Pressure valuator
    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;
};

ServerFacts askServer(const char* deviceName);

// The library's open, step by step, checked against what the X server says of the stylus:
// the probe, the default context (input the valuator ranges, output the same, lcSys the
// screen), WTOpenA with the library's record, WTGetA and DVC_NPRESSURE. Gives the default
// context and the record opened; gives up when no context opens.
HCTX openAsTheLibraryDoes(const Driver& driver, const ServerFacts& stylus, LOGCONTEXTA& defaults,
                          LOGCONTEXTA& record);

// A change of a tool's tip as the X server made it: the raw button event of button 1 from
// the tool's own device, with the pressure (the raw Abs Pressure valuator) at which the
// tip went down or up.
struct TipChange {
    bool down;
    int32_t pressure;
};

// The check's own connection, on which it takes a tool's raw events, as a client of the X
// server would.
class TipWatch {
public:
    explicit TipWatch(const ServerFacts& tool);
    ~TipWatch();
    TipWatch(const TipWatch&) = delete;
    TipWatch& operator=(const TipWatch&) = delete;

    // The tip's changes since the last call, oldest first: after a round trip, so that
    // every event the server made before it has come.
    std::vector<TipChange> changes();

private:
    void roundTrip();
    void take(const xcb_generic_event_t* event, std::vector<TipChange>& changes);

    xcb_connection_t* connection_;
    uint8_t opcode_ = 0;
    uint16_t device_;
    uint16_t pressureValuator_;
    int32_t pressure_ = 0;  // the newest, for an event that leaves pressure out
};

class Session {
public:
    Session(const Driver& driver, HCTX context) : driver_(driver), context_(context) {}

    // One poll as the library makes it; every packet is kept. True when one came.
    bool read();
    // Polls `reads` times, 2 ms apart, and returns what came: a count of polls, which a busy
    // machine makes as surely as a quiet one, however long they take.
    std::vector<Packet> drainReads(int reads);
    std::vector<Packet> since(size_t from) const;
    const Packet& newest() const { return seen_.back(); }
    size_t count() const { return seen_.size(); }
    const std::vector<Packet>& seen() const { return seen_; }

private:
    const Driver& driver_;
    HCTX context_;
    std::vector<Packet> seen_;
};

bool near(int64_t value, int64_t expected, int64_t tolerance);
// The pressure never falls packet by packet.
bool pressureRises(const std::vector<Packet>& packets);
std::string describe(const Packet& packet);
// The last packets seen, for a failure's message.
std::string recent(const std::vector<Packet>& seen, size_t count = 8);
// A command that must succeed, or the check gives up.
void run(const std::string& command);

// Plays one segment on the pen and polls the driver until its newest packet shows the
// segment's end state and nothing has come for 300 ms. The driver's queue is the X
// server's, which loses nothing, so the end state is never played again.
void settle(PenProgram& pen, Session& session, const std::string& label,
            const std::vector<std::string>& commands,
            const std::function<bool(const Packet&)>& endState);

// After `xinput set-button-map <eraser> 3 1 2`: CSR_BUTTONMAP of the eraser (cursor 2) maps
// its tip to logical button 2, and the stylus (cursor 1) keeps its own map.
void expectTheEraserMapped312(const Driver& driver);

// Stops the X server mid-session with the chain's script (`<chain> stop <workdir>`) and
// ends the pen: then no packet comes ever again, WTClose still closes the context, the
// probe finds nothing and a new WTOpenA with `record` fails cleanly.
void expectTheServerToEnd(const Driver& driver, Session& session, PenProgram& pen, HCTX context,
                          LOGCONTEXTA& record, const std::string& chain,
                          const std::string& workdir);
