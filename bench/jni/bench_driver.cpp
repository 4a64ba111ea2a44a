// A stand-in libscribix-wintab32.so for the JNI round-trip benchmark: the least work a driver can
// do, so that the figures show the library and JNI, not a simulation. It opens any
// context, keeps no queue, and delivers `packetsPerPoll` packets to the first call of each
// drain and none to the next, as if that many had arrived between two polls.
#include <cstring>

#include "wintab.h"

namespace {

int32_t packetsPerPoll = 0;
bool deliveredThisDrain = false;

// The nine words the library's packet-data mask selects: cursor 1, button 0 down.
constexpr uint32_t kPacket[9] = {1, 1, 640, 480, 0, 512, 900, 450, 0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void benchSetPacketsPerPoll(int32_t packets) {
    packetsPerPoll = packets;
    deliveredThisDrain = false;
}

uint32_t WINTAB_API WTInfoA(uint32_t category, uint32_t, void* output) {
    if (category == 0) {
        return 1;
    }
    if (category == WTI_DEFSYSCTX && output != nullptr) {
        std::memset(output, 0, sizeof(LOGCONTEXTA));
        return sizeof(LOGCONTEXTA);
    }
    return 0;
}

HCTX WINTAB_API WTOpenA(HWND, LOGCONTEXTA*, int32_t) { return reinterpret_cast<HCTX>(1); }

int32_t WINTAB_API WTClose(HCTX) { return 1; }

int32_t WINTAB_API WTQueueSizeGet(HCTX) { return 128; }

int32_t WINTAB_API WTGetA(HCTX, LOGCONTEXTA*) { return 0; }

int32_t WINTAB_API WTPacketsGet(HCTX, int32_t maxPackets, void* packets) {
    if (deliveredThisDrain || packetsPerPoll <= 0 || maxPackets <= 0) {
        deliveredThisDrain = false;
        return 0;
    }
    const int32_t count = packetsPerPoll < maxPackets ? packetsPerPoll : maxPackets;
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(static_cast<char*>(packets) + i * sizeof kPacket, kPacket, sizeof kPacket);
    }
    deliveredThisDrain = true;
    return count;
}

}  // extern "C"
