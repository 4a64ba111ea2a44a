// The virtual pen as our Wayland compositor passes it on: it reads the evdev frames the
// pen program writes, as a compositor reads a kernel tablet, and turns each into the
// tablet-v2 tool events for the surface under the pen. Free of Wayland and X, so that
// tests can feed it frames and read what a client would be told.
//
// - The whole tablet lies on the whole output, as compositors map an absolute tablet:
//   pixel = units × output size / the tablet's maximum (pen_tablet_units.h), in wl_fixed
//   (1/256 pixel), rounded to the nearest, the far edge kept on the output's last 1/256.
// - Pressure goes as it is (tablet-v2 pressure is 0..65535 too); tilt in degrees, as the
//   pen's tilt units are (57 a radian).
// - Over a window's surface: proximity_in on it, then motion in surface-local coordinates.
//   Over no surface: proximity_out, and nothing more until the pen is over one again.
// - The tip holds the focus (an implicit grab, as compositors make one): down on a
//   surface, the pen stays with it until the tip is up, wherever it goes; down beside
//   every window, it reaches none until the tip is up.
// - Leaving a surface, the tool first lets go of what it holds there (up, and a button
//   release for the barrel switch); coming in, it presses what is held (button after
//   proximity_in, down last), all within one frame.
#pragma once

#include <linux/input.h>

#include <cstdint>
#include <string>
#include <vector>

#include "x_window_stack.h"

namespace tablet_relay {

enum class Tool { none, pen, eraser };

// One tablet-v2 tool event, for the tool `tool`.
struct ToolEvent {
    enum class Kind { proximityIn, proximityOut, motion, pressure, tilt, down, up, button, frame };
    Kind kind;
    Tool tool;
    // proximityIn: the window and its surface
    uint32_t window = 0;
    uint32_t surface = 0;
    // motion: surface-local x and y, wl_fixed; pressure: 0..65535; tilt: x and y, wl_fixed
    // degrees; button: the evdev code and 1 (pressed) or 0; frame: the time in ms
    int32_t first = 0;
    int32_t second = 0;
};

// "pen proximity_in window 0x200001 surface 34", "pen motion 312.5 200", ... for logs and
// test failures.
std::string describe(const ToolEvent& event);

struct Output {
    int32_t width;
    int32_t height;
};

// A tablet coordinate on the output, in wl_fixed.
int32_t toOutputFixed(int32_t units, int32_t maximumUnits, int32_t outputPixels);

class PenRelay {
public:
    PenRelay(Output output, const x_window_stack::WindowStack& windows)
        : output_(output), windows_(windows) {}

    // One event as the pen wrote it. SYN_REPORT ends its frame: what the frame tells the
    // surface under the pen is appended to `sent`.
    void read(const input_event& event, std::vector<ToolEvent>& sent);

    // The surface that has the pen's focus, 0 for none.
    uint32_t focus() const { return focus_.surface; }

private:
    struct PenState {
        Tool tool = Tool::none;
        bool touch = false;
        bool barrel = false;
        int32_t x = 0;
        int32_t y = 0;
        int32_t pressure = 0;
        int32_t tiltX = 0;
        int32_t tiltY = 0;
    };
    // What the focused surface was last told, in its own coordinates.
    struct Told {
        PenState pen;
        int32_t localX = 0;
        int32_t localY = 0;
    };

    void endFrame(uint32_t time, std::vector<ToolEvent>& sent);
    x_window_stack::Target focusFor(const PenState& pen, int32_t fixedX, int32_t fixedY) const;
    void leave(uint32_t time, std::vector<ToolEvent>& sent);
    void enter(const x_window_stack::Target& target, const Told& now, uint32_t time,
               std::vector<ToolEvent>& sent);
    void update(const Told& now, uint32_t time, std::vector<ToolEvent>& sent);

    Output output_;
    const x_window_stack::WindowStack& windows_;
    PenState pen_;       // as the frames so far left it
    PenState previous_;  // at the end of the last frame
    x_window_stack::Target focus_;
    Told told_;
};

}  // namespace tablet_relay
