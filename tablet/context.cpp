// The context lifecycle: probe, open, close.
#include <cstring>
#include <new>

#include "tablet.h"
#include "user32.h"

constinit TabletState tabletState = kInitialTabletState;

bool tabletPresent() {
    // Category 0 only asks for a buffer size and copies nothing.
    return WTInfoA(0, 0, nullptr) != 0;
}

void closeContext() {
    if (tabletState.context != nullptr) {
        WTClose(tabletState.context);   // the handle is forgotten whatever the driver answers
        tabletState.context = nullptr;
    }
    if (tabletState.packetBuffer != nullptr) {
        delete[] tabletState.packetBuffer;
        tabletState.packetBuffer = nullptr;
    }
}

bool openContext() {
    closeContext();

    HWND desktop = GetDesktopWindow();
    if (desktop == nullptr) {
        return false;
    }

    // Start from the driver's default system context (not the digitizing one), so the
    // pen keeps moving the system cursor. Zeroed first: a driver that copies only part of
    // the record leaves defined values, and one that copies nothing is refused below.
    LOGCONTEXTA record{};
    if (WTInfoA(WTI_DEFSYSCTX, 0, &record) == 0) {
        return false;
    }
    std::memcpy(record.lcName, kContextName, sizeof kContextName);
    record.lcPktData = kPacketData;
    record.lcPktMode = 0;           // every item absolute
    record.lcMoveMask = 0;
    record.lcBtnUpMask = record.lcBtnDnMask;   // releases for the same buttons as presses

    HCTX context = WTOpenA(desktop, &record, WINTAB_TRUE);
    if (context == nullptr) {
        return false;
    }

    // The driver's queue may be longer than one batch; a read drains it in several.
    const int32_t queueSize = WTQueueSizeGet(context);
    if (queueSize < 0) {
        // No queue length we could size a buffer for: the context is of no use.
        WTClose(context);
        return false;
    }
    const int32_t capacity = queueSize > kMaxQueueCapacity ? kMaxQueueCapacity : queueSize;

    // Zeroed once here: a driver that reports more packets than it wrote makes the reader
    // look at slots it never filled, which must hold earlier packets or zeros, never
    // indeterminate memory. A capacity of 0 still gives a (zero-length) block, so the
    // buffer is null only while closed.
    DriverPacket* buffer = new (std::nothrow) DriverPacket[static_cast<std::size_t>(capacity)]();
    if (buffer == nullptr) {
        WTClose(context);
        return false;
    }

    tabletState.context = context;
    tabletState.packetBuffer = buffer;
    tabletState.queueCapacity = capacity;
    return true;
}
