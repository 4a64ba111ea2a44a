// Tablet access: the one process-wide Wintab context, its packet buffer, and the
// reader that turns the newest driver packet into the record Java receives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wintab.h"

// The packet the driver delivers for kPacketData (wintab.h), which the context asks for,
// in absolute mode.
using DriverPacket = PACKET;

constexpr char kContextName[] = "Scribix";
// One batch: the buffer never holds more than this, whatever queue the driver keeps.
constexpr int32_t kMaxQueueCapacity = 128;

// What the pressure rule needs of one cursor.
struct CursorCalibration {
    uint8_t pressureButton;    // logical button whose bit shows the pressure button down
    int32_t pressureMinimum;   // axMin of the device's normal-pressure axis
    int32_t pressureSpan;      // axMax - axMin
    uint32_t pressMark;        // pressure at which the pressure button goes down
    int32_t pressSpan;         // axMax - pressMark
};

// The eight integers handed to Java, in the order of the Java array.
enum PacketElement : int {
    packetX,
    packetY,
    packetZ,
    packetPressure,       // pressure above the active base: press mark or axis minimum
    packetPressureSpan,   // axMax minus that base
    packetAzimuth,
    packetAltitude,
    packetCursor,         // pkCursor: tells the pen's tip from its eraser
    packetElementCount,
};
struct PacketRecord {
    int32_t elements[packetElementCount];
};
static_assert(sizeof(PacketRecord) == 32);

// Everything the library holds, for as long as it stays loaded.
struct TabletState {
    HCTX context;                 // null exactly when no context is open
    DriverPacket* packetBuffer;   // queueCapacity packets while open, else null
    int32_t queueCapacity;
    uint32_t currentCursor;       // pkCursor of the packet being examined
    uint32_t lastCursor;          // the cursor `calibration` holds; all ones: none yet
    CursorCalibration calibration;
};

constexpr uint32_t kNoCursor = 0xFFFFFFFF;
constexpr TabletState kInitialTabletState{nullptr, nullptr, 0, 0, kNoCursor, {}};

// Constant-initialised: loading the library runs no code of ours.
extern TabletState tabletState;

// True when a Wintab driver answers.
bool tabletPresent();
// Closes what is open, then opens the "Scribix" context on the desktop window with a
// buffer for one batch. True means open, with room for queueCapacity packets.
bool openContext();
// Closes the context and releases its buffer; harmless when nothing is open.
void closeContext();

// Drains the driver's queue into `record`. -1: no context open, record untouched.
// 0: no packet, record untouched. 1: the record holds the newest packet.
int32_t readNewest(PacketRecord& record);
// Reloads `calibration` for `currentCursor` through the open context's device.
void loadCalibration();
