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

// What a device is to the driver, decided here alone. A pen tool is a slave (or floating)
// pointer, enabled, with Abs X, Abs Y and Abs Pressure. Its role comes from its name
// (toolNameRole), and on Xorg its XI 1 type, STYLUS or ERASER, comes first.
//
// Xwayland's devices ("xwayland-tablet stylus:4" and the like) are told apart by their
// names, which is all that tells Xwayland from Xorg. On them:
// - the XI 1 type is no help (every device has the type of the first device Xwayland made),
//   so the name alone decides;
// - the axes come from the processed values: the raw x and y are screen pixels, the
//   processed ones lie in the advertised valuator ranges, which the default context
//   describes;
// - the compositor puts the tip down, at a threshold of its own that may lie below any
//   press mark a pressure axis suggests.
struct DeviceKind {
    bool pen;
    ToolRole role;
    CoordinateSource coordinates;
    TipSource tip;
};
DeviceKind deviceKind(const ScannedDevice& device, const uint32_t* atoms);
bool scanHasPen(const Scan& scan, const uint32_t* atoms);
bool isXwaylandDevice(const char* deviceName);

// The name rules, one table for both servers. A trailing ":<digits>" (Xwayland's seat) is
// set aside first; then the name's last word "stylus", "eraser" or "cursor" (in any case)
// makes the device the stylus, the eraser or the puck, and any other last word a stylus.
ToolRole toolNameRole(const char* deviceName);
// The tablet a device belongs to: its name without that last word (when it is one of the
// three), the seat suffix kept, so that a seat's three devices are one tablet.
void tabletNameOf(const char* deviceName, char (&tabletName)[kNameCapacity]);

// The XI 1 event classes a tool selects: the device-mapping notification always, so that
// button-map changes are noticed on every server, and proximity only where the device has
// a proximity class (Xwayland's have none, and never send proximity events). A
// SelectExtensionEvent replaces what the client selected for each device it names on that
// window, and a refused one changes nothing: so all of a device's classes go in one
// request, and no request holds a class its device lacks. Returns the count.
constexpr int kMaxToolEventClasses = 3;
int toolEventClasses(const Tool& tool, const ExtensionCodes& codes,
                     uint32_t (&classes)[kMaxToolEventClasses]);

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
