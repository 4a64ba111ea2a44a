// The X Input driver's tool model: what the wire records (xi_wire.h) mean for the pen
// tools. A scan makes the devices into tablets and their tools; events move the tools,
// take them in and out of proximity and queue their packets; events that change what the
// driver knows of the server set a flag instead (state.rescanNeeded, a tool's mapChanged
// and thresholdChanged), and the apply of the reply that a flag asks for clears it.
// Nothing here talks to the server (xi_driver.cpp does), so tests and the fuzzer feed it by
// hand.
#pragma once

#include <cstdint>

#include "xi_state.h"
#include "xi_wire.h"

namespace xinput {

void resetState(DriverState& state);

// What a device is to the driver, decided here alone: a pen tool is a slave (or floating)
// pointer, enabled, with Abs X, Abs Y and Abs Pressure; it is an eraser by its XI 1 type,
// or failing that by its name's last word, else a stylus; its axes come from the input
// driver's own values.
struct DeviceKind {
    bool pen;
    ToolRole role;
    CoordinateSource coordinates;
};
DeviceKind deviceKind(const ScannedDevice& device, const uint32_t* atoms);
bool scanHasPen(const Scan& scan, const uint32_t* atoms);
// The tablet a device belongs to: its name without a last word "stylus" or "eraser".
void tabletNameOf(const char* deviceName, char (&tabletName)[kNameCapacity]);

// Makes the scan the driver's picture of the devices: each pen device serves the tool of
// its tablet and role, tablets are numbered in the order they are first seen and keep
// their numbers, and a tool whose device went away stops, with a last packet (buttons 0,
// pressure 0) if it was in proximity. Every present tool's map and threshold are marked
// to be read again. A scan that was not received keeps the picture as it was. Clears
// state.rescanNeeded.
void applyScan(DriverState& state, const Scan& scan);
// A tool's button map and threshold; each clears its tool's flag. A map that was not
// received leaves the map as it was; a threshold that is not present is unknown.
void applyButtonMap(Tool& tool, const ButtonMapReply& reply);
void applyPressureThreshold(Tool& tool, const IntegerPropertyReply& reply);

// One event; the packets it makes go to the queue.
void applyEvent(DriverState& state, const WireEvent& event);
// Completes a proximity event whose valuators have not come, with the values known.
void finishProximity(DriverState& state);
// Moves up to `capacity` queued packets to `out`, oldest first.
int32_t takePackets(DriverState& state, PACKET* out, int32_t capacity);

Tool* toolAt(DriverState& state, int tablet, int role);
Tool* findTool(DriverState& state, uint16_t deviceId);
bool hasTablet(const DriverState& state);  // a tool is present
// A flag is set: the server must be asked before the next event is applied.
bool refreshNeeded(const DriverState& state);

}  // namespace xinput
