// The X Input driver's Wintab answers: what the tool model holds, said in Wintab's terms.
// The packets (cursor numbers, buttons through X's button map, positions, orientation),
// the press marks, the default system context and every WTInfoA answer.
#pragma once

#include <cstdint>

#include "wintab.h"
#include "xi_state.h"

namespace xinput {

uint32_t cursorNumber(int tablet, int role);  // 3k the puck, 3k + 1 the stylus, 3k + 2 the eraser

// The packet for kPacketData of a tool as it is now.
PACKET packetOf(const Tool& tool, int tablet, int role);

// tiltX and tiltY are the pen's tilt angles in radians, as tablets measure them: tiltX
// positive when the pen's top leans to the right, tiltY positive when it leans toward the
// bottom of the tablet (X's y grows downward). Each is clamped to less than a right angle.
// Azimuth and altitude in tenths of a degree; the eraser points the other way, so its
// altitude is negative. Twist is always 0.
ORIENTATION penOrientation(double tiltX, double tiltY, bool eraser);

// The press marks of a tool: {release, press}. Where the compositor puts the tip down they
// are the axis minimum, both: pressure counts from there while the tip is down as while it
// is up.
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
