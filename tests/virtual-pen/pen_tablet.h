// The pen tablet that the virtual pen plays: a stylus with a tip and a barrel switch, and
// an eraser, on a 240 x 180 mm area. The evdev answers given to the X server's input
// driver (evdev_answers.cpp) and the events the pen program writes (virtual_pen.cpp) both
// come from here, so the two always describe the same device.
#pragma once

#include <linux/input.h>

#include <cstdint>

#include "pen_tablet_units.h"

namespace pen_tablet {

inline constexpr char kName[] = "Virtual Pen Tablet";
// A USB tablet; the vendor is the one the wacom input driver serves, the product a number
// its model table does not know, so it treats the device as a generic pen tablet.
inline constexpr input_id kId{BUS_USB, 0x056a, 0x7fff, 0x0100};
inline constexpr int kEvdevVersion = EV_VERSION;

struct Axis {
    uint16_t code;
    int32_t minimum;
    int32_t maximum;
    int32_t resolution;  // units per mm (x, y), per radian (tilt); 0: not given
};

inline constexpr Axis kAxes[] = {
    {ABS_X, 0, kMaxX, 100},
    {ABS_Y, 0, kMaxY, 100},
    {ABS_PRESSURE, 0, kMaxPressure, 0},
    {ABS_TILT_X, kMinTilt, kMaxTilt, 57},
    {ABS_TILT_Y, kMinTilt, kMaxTilt, 57},
};

inline constexpr uint16_t kKeys[] = {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS};

inline constexpr uint16_t kEventTypes[] = {EV_SYN, EV_KEY, EV_ABS};

// A pen that needs a pointer of its own (not a screen you draw on).
inline constexpr uint16_t kProperties[] = {INPUT_PROP_POINTER};

}  // namespace pen_tablet
