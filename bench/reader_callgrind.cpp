// One readNewest in a given situation, for callgrind to count (scripts/bench runs it):
//   reader_callgrind <queued packets> [change]
// With "change", the newest packet comes from another cursor than the last one seen, so
// the read loads a calibration.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <valgrind/callgrind.h>

#include "sim_driver.h"
#include "tablet.h"

// Only this read is instrumented: everything before and after it is invisible to
// callgrind, so driver calls made while setting up count nowhere.
__attribute__((noinline)) int32_t countedRead(PacketRecord& record) {
    CALLGRIND_START_INSTRUMENTATION;
    const int32_t result = readNewest(record);
    CALLGRIND_STOP_INSTRUMENTATION;
    return result;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <queued packets> [change]\n", argv[0]);
        return 2;
    }
    const int queued = std::atoi(argv[1]);
    const bool cursorChange = argc > 2 && std::strcmp(argv[2], "change") == 0;

    simReset();
    simSetQueueSize(500);   // batches of 128
    if (!openContext()) {
        return 1;
    }
    PacketRecord record{};
    // One earlier read from the pen tip, so that its calibration is the one held.
    const SimPacket tip{1, 1, 0, 0, 0, 500, 0, 0, 0};
    simQueuePackets(&tip, 1);
    readNewest(record);

    std::vector<SimPacket> packets(static_cast<std::size_t>(queued), tip);
    if (cursorChange && queued > 0) {
        packets.back().pkCursor = 2;   // the eraser
    }
    simQueuePackets(packets.data(), queued);
    const int32_t result = countedRead(record);
    closeContext();
    return result < 0 ? 1 : 0;
}
