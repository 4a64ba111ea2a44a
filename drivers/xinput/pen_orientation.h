// The pen's orientation from its tilt, in Wintab's terms: azimuth and altitude in tenths
// of a degree.
#pragma once

#include "wintab.h"

namespace xinput {

// tiltX and tiltY are the pen's tilt angles in radians, as tablets measure them: tiltX
// positive when the pen's top leans to the right, tiltY positive when it leans toward the
// bottom of the tablet (X's y grows downward). Each is clamped to less than a right angle.
// The eraser points the other way: its altitude is negative. Twist is always 0.
ORIENTATION penOrientation(double tiltX, double tiltY, bool eraser);

}  // namespace xinput
