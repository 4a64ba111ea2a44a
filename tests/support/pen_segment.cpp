/*
 * Plays one pen segment in two bounded phases: reading until the pen reports the segment as
 * played, then reading until the end state shows and input has gone quiet. All I/O and time come
 * through the callbacks, and the result is an empty string or a description of the failure.
 */
#include "pen_segment.h"

std::string playSegment(const std::string& label, std::vector<std::string> commands,
                        const SegmentIo& io, const SettleTimes& times) {
    const auto note = [&](const std::string& line) {
        if (io.note) {
            io.note(line);
        }
    };
    commands.push_back("played " + label);
    io.send(commands);
    const uint64_t playedBy = io.now() + times.playing;
    // Read while the pen plays: a driver with a short queue would drop what waits too long.
    while (!io.played(label)) {
        if (io.now() >= playedBy) {
            return "the virtual pen did not play " + label + " within " +
                   std::to_string(times.playing) + " ms";
        }
        io.pause();
        io.read();
    }

    uint64_t lastArrival = io.now();
    uint64_t settleBy = lastArrival + times.settling;
    int replays = 0;
    for (;;) {
        io.pause();
        if (io.read()) {
            lastArrival = io.now();
        }
        const std::string differences = io.differences();
        // Both conditions are needed: the end state may show briefly while packets are still
        // arriving, and silence alone may mean that the last ones were lost.
        if (differences.empty() && io.now() - lastArrival >= times.quiet) {
            return "";
        }
        if (io.now() < settleBy) {
            continue;
        }
        // Each replay earns a fresh settling time, so with 2 replays and 5000 ms the wait ends
        // about 15 seconds after the segment was played.
        if (replays == times.replays || !io.replay) {
            return "what was read never settled on the end state of " + label + " (" +
                   std::to_string(times.settling) + " ms" +
                   (replays > 0 ? ", " + std::to_string(replays) + " replays" : "") +
                   "): " + (differences.empty() ? "packets kept coming" : differences);
        }
        ++replays;
        note("no end state " + std::to_string(times.settling) + " ms after " + label + " (" +
             differences + "); the pen plays it once more");
        std::vector<std::string> again = io.replay();
        // The number keeps this label apart from the first one and from other replays. Nothing
        // here waits for it; the settling time covers the replay.
        again.push_back("played " + label + "-again-" + std::to_string(replays));
        io.send(again);
        settleBy = io.now() + times.settling;
    }
}
