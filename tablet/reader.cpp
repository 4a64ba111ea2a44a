// The packet reader: drain the driver's queue, calibrate pressure per cursor.
#include "tablet.h"

namespace {

// Driver values are 32-bit two's complement and wrap: subtract as unsigned (defined
// modulo 2^32), then read the result as signed.
int32_t wrappingDifference(uint32_t minuend, uint32_t subtrahend) {
    return static_cast<int32_t>(minuend - subtrahend);
}

// Pressure above the active base, and the span that goes with it. While the cursor's
// pressure button is down the base is its press mark, otherwise the axis minimum; in
// both cases the span is axMax minus the base.
void applyPressureRule(const DriverPacket& packet, PacketRecord& record) {
    const CursorCalibration& calibration = tabletState.calibration;
    const uint32_t buttonBit = calibration.pressureButton % 32u;   // 255 (no button) is bit 31
    const bool buttonDown = ((packet.pkButtons >> buttonBit) & 1u) != 0;
    const uint32_t base =
        buttonDown ? calibration.pressMark : static_cast<uint32_t>(calibration.pressureMinimum);
    record.elements[packetPressure] = wrappingDifference(packet.pkNormalPressure, base);
    record.elements[packetPressureSpan] =
        buttonDown ? calibration.pressSpan : calibration.pressureSpan;
}

}  // namespace

void loadCalibration() {
    CursorCalibration& calibration = tabletState.calibration;
    const uint32_t cursorCategory = WTI_CURSORS + tabletState.currentCursor;   // wraps

    // The physical button that reports normal pressure; 255 stays when nothing comes.
    uint8_t button = 255;
    WTInfoA(cursorCategory, CSR_NPBUTTON, &button);

    // Physical to logical button numbers. Only entries below the delivered byte count
    // mean anything, and a driver may claim more bytes than the 32 of the map: never
    // index past it.
    uint8_t buttonMap[32] = {};
    const uint32_t mapBytes = WTInfoA(cursorCategory, CSR_BUTTONMAP, buttonMap);
    if (button < mapBytes && button < sizeof buttonMap) {
        button = buttonMap[button];
    }
    calibration.pressureButton = button;

    // The device comes from the open context. Both records are zeroed, so a driver that
    // delivers neither gives device 0 and an axis of 0..0 rather than stack garbage.
    LOGCONTEXTA context{};
    WTGetA(tabletState.context, &context);
    AXIS pressureAxis{};
    WTInfoA(WTI_DEVICES + context.lcDevice, DVC_NPRESSURE, &pressureAxis);
    const auto axisMin = static_cast<uint32_t>(pressureAxis.axMin);
    const auto axisMax = static_cast<uint32_t>(pressureAxis.axMax);
    calibration.pressureMinimum = pressureAxis.axMin;
    calibration.pressureSpan = wrappingDifference(axisMax, axisMin);

    // Release mark, press mark; only the press mark is used. It is 0 when nothing comes.
    uint32_t marks[2] = {0, 0};
    WTInfoA(cursorCategory, CSR_NPBTNMARKS, marks);
    calibration.pressMark = marks[1];
    calibration.pressSpan = wrappingDifference(axisMax, marks[1]);
}

int32_t readNewest(PacketRecord& record) {
    if (tabletState.context == nullptr) {
        return -1;
    }
    int32_t result = 0;
    for (;;) {
        const int32_t reported =
            WTPacketsGet(tabletState.context, tabletState.queueCapacity, tabletState.packetBuffer);
        // The driver may report more packets than asked; the buffer holds no more than
        // queueCapacity, so the newest one we can see is the last slot.
        const int32_t delivered =
            reported > tabletState.queueCapacity ? tabletState.queueCapacity : reported;
        if (delivered <= 0) {
            return result;
        }
        // Only the newest packet of a batch matters; the others are dropped unread.
        const DriverPacket& newest = tabletState.packetBuffer[delivered - 1];
        record.elements[packetX] = newest.pkX;
        record.elements[packetY] = newest.pkY;
        record.elements[packetZ] = newest.pkZ;

        tabletState.currentCursor = newest.pkCursor;
        if (tabletState.currentCursor != tabletState.lastCursor) {
            loadCalibration();
            tabletState.lastCursor = tabletState.currentCursor;
        }
        applyPressureRule(newest, record);

        record.elements[packetAzimuth] = newest.pkOrientation.orAzimuth;
        record.elements[packetAltitude] = newest.pkOrientation.orAltitude;
        record.elements[packetCursor] = static_cast<int32_t>(newest.pkCursor);
        result = 1;
    }
}
