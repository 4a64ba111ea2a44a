// The X Input driver's model of the X server, and the decoding that keeps it current:
// replies and events go in as the bytes XCB hands over, tools, Wintab answers and packets
// come out. Nothing here talks to the server (xi_driver.cpp does), so tests and the
// fuzzer feed it by hand.
//
// Every count and length inside a reply or event is checked against the bytes actually
// received, so nothing the server sends can make this code read or write out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wintab.h"

namespace xinput {

// The packet for kPacketData (wintab.h), the only layout this driver writes.
using WintabPacket = PACKET;

constexpr int kMaxTablets = 16;
constexpr int kMaxScannedDevices = 128;
constexpr size_t kNameCapacity = 128;  // with the terminating zero; longer names are cut
constexpr int kMaxButtons = 32;        // physical buttons 1..32 are tracked
constexpr int kPacketQueueCapacity = 64;

// The atoms the driver compares against, interned by these names. 0: the server has none.
enum KnownAtom : int {
    atomAbsX,
    atomAbsY,
    atomAbsPressure,
    atomAbsTiltX,
    atomAbsTiltY,
    atomStylusType,  // XI 1 device types
    atomEraserType,
    atomPressureThreshold,  // the wacom driver's property
    knownAtomCount,
};
extern const char* const kKnownAtomNames[knownAtomCount];

enum PenAxis : int { axisX, axisY, axisPressure, axisTiltX, axisTiltY, penAxisCount };
enum ToolRole : int { roleStylus, roleEraser, toolRoleCount };

struct AxisRange {
    bool present;
    uint16_t valuator;  // its number in the device's events
    int32_t minimum;
    int32_t maximum;
    uint32_t resolution;  // units per metre (x, y) or per radian (tilt); 0 when not known
};

// One device of a device query, as far as the driver cares.
struct ScannedDevice {
    uint16_t id;
    uint16_t use;  // XI 2 device use: master or slave, pointer or keyboard, floating
    bool enabled;
    uint32_t typeAtom;  // XI 1 device type; 0 when not known
    char name[kNameCapacity];
    AxisRange axes[penAxisCount];
};

struct Scan {
    ScannedDevice devices[kMaxScannedDevices];
    int count;
};

// A stylus or an eraser of one tablet. It keeps its cursor number for as long as the
// connection lasts, whichever device serves it.
struct Tool {
    bool known;    // seen on this connection: it answers cursor queries
    bool present;  // a device serves it now
    uint16_t deviceId;
    AxisRange axes[penAxisCount];
    int32_t values[penAxisCount];    // the newest value of each axis
    uint32_t heldButtons;            // bit p: X button p + 1 (physical) held
    uint8_t buttonMap[kMaxButtons];  // X's map: logical number of physical p + 1, 0 none
    uint8_t buttonMapLength;         // buttons past it map to themselves
    bool thresholdKnown;
    int32_t pressureThreshold;  // "Wacom Pressure Threshold"
    bool inProximity;
    bool mapChanged;        // the button map must be read again
    bool thresholdChanged;  // and the threshold
};

struct Tablet {
    char name[kNameCapacity];  // the devices' name without " stylus" or " eraser"
    Tool tools[toolRoleCount];
};

// An XI 1 proximity event whose device-valuator events have not all come yet.
struct PendingProximity {
    bool active;
    bool entering;
    int tablet;
    int role;
};

struct DriverState {
    uint32_t atoms[knownAtomCount];
    uint8_t xinputOpcode;      // XI 2 events carry the extension's major opcode
    uint8_t xinputFirstEvent;  // XI 1 event codes count from here
    int32_t screenWidth;       // pixels, of the screen the driver's connection uses
    int32_t screenHeight;
    Tablet tablets[kMaxTablets];
    int tabletCount;
    PendingProximity pending;
    bool rescanNeeded;                         // the device hierarchy changed
    WintabPacket queue[kPacketQueueCapacity];  // converted, not yet taken; a ring
    int queueHead;
    int queueLength;
};

void resetState(DriverState& state);

// Replies, as XCB delivers them (32 bytes plus four times their length field).
// XIQueryDevice: the devices and their axes. False when not even the header is there.
bool parseDeviceQuery(const uint8_t* reply, size_t bytes, const uint32_t* atoms, Scan& scan);
// ListInputDevices: each device's XI 1 type, added to the devices of `scan`.
void parseDeviceTypes(const uint8_t* reply, size_t bytes, Scan& scan);
// GetDeviceButtonMapping and XIGetProperty("Wacom Pressure Threshold") of one tool; a
// missing reply (null) leaves the map as it is and the threshold unknown.
void applyButtonMap(Tool& tool, const uint8_t* reply, size_t bytes);
void applyPressureThreshold(Tool& tool, const uint8_t* reply, size_t bytes);

// A slave (or floating) pointer, enabled, with Abs X, Abs Y and Abs Pressure.
bool isPenDevice(const ScannedDevice& device);
bool scanHasPen(const Scan& scan);
// Stylus or eraser: by the XI 1 type, or failing that by the name's last word.
ToolRole toolRoleOf(const ScannedDevice& device, const uint32_t* atoms);
// The tablet a device belongs to: its name without a last word "stylus" or "eraser".
void tabletNameOf(const char* deviceName, char (&tabletName)[kNameCapacity]);

// Makes the scan the driver's picture of the devices: each pen device serves the tool of
// its tablet and role, tablets are numbered in the order they are first seen and keep
// their numbers, and a tool whose device went away stops, with a last packet (buttons 0,
// pressure 0) if it was in proximity. Every present tool's map and threshold are marked
// to be read again.
void applyScan(DriverState& state, const Scan& scan);

Tool* toolAt(DriverState& state, int tablet, int role);
Tool* findTool(DriverState& state, uint16_t deviceId);
uint32_t cursorNumber(int tablet, int role);  // 3k + 1 the stylus, 3k + 2 the eraser
bool hasTablet(const DriverState& state);     // a tool is present
// Something the I/O layer must ask the server before decoding on: a rescan, a button map
// or a threshold.
bool refreshNeeded(const DriverState& state);

// One event, as XCB delivers it; packets it makes go to the queue.
void decodeEvent(DriverState& state, const uint8_t* event, size_t bytes);
// Completes a proximity event whose valuators have not come, with the values known.
void finishProximity(DriverState& state);
// Moves up to `capacity` queued packets to `out`, oldest first.
int32_t takePackets(DriverState& state, WintabPacket* out, int32_t capacity);

// Where drainPackets gets events: the next one (null when none is waiting; it stays
// valid until the next call), and the round trips a change needs.
struct EventSource {
    const uint8_t* (*next)(void* source, size_t* bytes);
    void (*refresh)(void* source, DriverState& state);
    void* source;
};
// Fills `out` with at most `capacity` packets, oldest first, converting only as many
// events as that takes; the others stay queued for the next call.
int32_t drainPackets(DriverState& state, const EventSource& source, WintabPacket* out,
                     int32_t capacity);

// The press marks of a tool: {release, press}.
struct PressMarks {
    uint32_t release;
    uint32_t press;
};
PressMarks pressMarks(const Tool& tool);
uint8_t logicalButtonIndex(const Tool& tool, int physical);  // 0-based; 255: none
uint32_t logicalButtons(const Tool& tool);                   // pkButtons of its held buttons

// WTI_DEFSYSCTX: the first tablet at full resolution, y upward. False with no tablet.
bool defaultContext(const DriverState& state, LOGCONTEXTA& record);
// WTInfoA for the default context, the cursors and the devices; the byte count, 0 for
// anything else. With a null output only the count.
uint32_t answerInfo(const DriverState& state, uint32_t category, uint32_t index, void* output);

}  // namespace xinput
