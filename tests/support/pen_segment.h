// One segment of a session on the virtual pen, played and read through to its end state:
// the pen gets the segment's commands and a "played" line; the caller reads while the pen
// plays, until it says it has played them, and then until what was read shows the
// segment's end state and nothing has come for a while. Every wait is bounded.
//
// Plain portable C++ with its I/O passed in, so that the Linux checks (through the
// driver's own functions) and the Windows test host under Wine (through the library,
// pumping messages) play their segments alike, and each checks what only it can see.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SegmentIo {
    // Sends lines to the pen.
    std::function<void(const std::vector<std::string>& lines)> send;
    // Whether the pen has said "played <label>" since the last time it was asked; never
    // waits.
    std::function<bool(const std::string& label)> played;
    // One read; true when something came.
    std::function<bool()> read;
    // How the newest thing read differs from the segment's end state; empty once it shows.
    std::function<std::string()> differences;
    // Between reads: a short sleep, or a short wait that takes the thread's messages.
    std::function<void()> pause;
    // A steady clock, in milliseconds.
    std::function<uint64_t()> now;
    // Optional: the commands that play the end state once more, for a driver that may
    // drop it (its queue full while the reader was held up).
    std::function<std::vector<std::string>()> replay;
    // Optional: a line for the log.
    std::function<void(const std::string& line)> note;
};

struct SettleTimes {
    uint64_t playing = 20000;  // the pen has played the segment within this
    uint64_t quiet = 300;      // and nothing has come for this long: the segment has ended
    uint64_t settling = 5000;  // the end state shows within this once played (and replayed)
    int replays = 0;           // how often the end state is played again before giving up
};

// Plays `commands` (then "played <label>") and reads to the segment's end. Returns "" when
// what was read settled on the end state; otherwise what went wrong.
std::string playSegment(const std::string& label, std::vector<std::string> commands,
                        const SegmentIo& io, const SettleTimes& times = {});
