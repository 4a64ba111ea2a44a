// Pen sessions: a simulated tablet (its pressure axis and cursors) and a timeline of
// packets, read from the text format of docs/session-format.md. The driver plays them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_driver.h"

// The most cursors a session may declare: as many as the driver can answer for.
constexpr std::size_t kSessionCursorLimit = 64;

struct SessionPacket {
    uint32_t time;   // milliseconds from the start of the session
    SimPacket packet;
};

struct SessionFile {
    AXIS pressureAxis;
    std::vector<SimCursor> cursors;
    std::vector<SessionPacket> packets;   // times never decrease
};

// Reads and checks the whole file. On failure `error` says where and why, as
// "<path>:<line>: <field>: <what is wrong>" (or "<path>: <why it cannot be read>"), and
// `session` holds nothing the caller should use.
bool readSessionFile(const char* path, SessionFile& session, std::string& error);
