/*
 * Turns the evdev events of a pen into tablet events for the window surface under it. read()
 * gathers axis and key values in pen_ until a SYN_REPORT, when endFrame() scales the position to
 * the output, asks focusFor() for the target and appends the resulting events through leave(),
 * enter() or update(). Between frames, focus_ holds the surface that has the pen and told_ the
 * state last compared against, so events must be read in order and by the same relay. describe()
 * gives an event as a line of text.
 */
#include "tablet_relay.h"

#include <algorithm>
#include <cstdio>

#include "pen_tablet_units.h"

namespace tablet_relay {

namespace {

using x_window_stack::Target;
using Kind = ToolEvent::Kind;

constexpr int32_t kFixedOne = 256;  // wl_fixed: 24.8

const char* toolName(Tool tool) {
    switch (tool) {
        case Tool::pen: return "pen";
        case Tool::eraser: return "eraser";
        case Tool::none: break;
    }
    return "no-tool";
}

// Trailing zeros are dropped: 384 gives "1.5" and 256 gives "1".
std::string fixedText(int32_t fixed) {
    char text[32];
    // Exact: a wl_fixed has at most seven digits before the point and eight after.
    std::snprintf(text, sizeof text, "%.15g", fixed / static_cast<double>(kFixedOne));
    return text;
}

}  // namespace

std::string describe(const ToolEvent& event) {
    const std::string tool = toolName(event.tool);
    switch (event.kind) {
        case Kind::proximityIn: {
            char text[64];
            std::snprintf(text, sizeof text, " proximity_in window 0x%x surface %u", event.window,
                          event.surface);
            return tool + text;
        }
        case Kind::proximityOut: return tool + " proximity_out";
        case Kind::motion:
            return tool + " motion " + fixedText(event.first) + " " + fixedText(event.second);
        case Kind::pressure: return tool + " pressure " + std::to_string(event.first);
        case Kind::tilt:
            return tool + " tilt " + fixedText(event.first) + " " + fixedText(event.second);
        case Kind::down: return tool + " down";
        case Kind::up: return tool + " up";
        case Kind::button:
            return tool + " button " + std::to_string(event.first) +
                   (event.second != 0 ? " pressed" : " released");
        // The time in `first` is left out, so the text does not depend on when the pen moved.
        case Kind::frame: return tool + " frame";
    }
    return tool + " ?";
}

// Doubling both sides and adding maximumUnits rounds by half a step. With 12000 of 24000 units on
// 1920 pixels the result is 245760, which is pixel 960; 24000 units would give 491520 and is
// clamped to 491519. The product needs 64 bits: the second case passes 23 thousand million before
// the division.
int32_t toOutputFixed(int32_t units, int32_t maximumUnits, int32_t outputPixels) {
    // units × pixels / maximum, in 1/256 pixel, rounded to the nearest.
    const int64_t scaled = (int64_t{units} * outputPixels * kFixedOne * 2 + maximumUnits) /
                           (int64_t{maximumUnits} * 2);
    // The tablet's far edge lies on the output's last 1/256 pixel, not just past it.
    return static_cast<int32_t>(
        std::clamp<int64_t>(scaled, 0, int64_t{outputPixels} * kFixedOne - 1));
}

void PenRelay::read(const input_event& event, std::vector<ToolEvent>& sent) {
    const bool pressed = event.value != 0;
    if (event.type == EV_KEY) {
        switch (event.code) {
            case BTN_TOOL_PEN:
            case BTN_TOOL_RUBBER: {
                const Tool tool = event.code == BTN_TOOL_PEN ? Tool::pen : Tool::eraser;
                if (pressed) {
                    pen_.tool = tool;
                } else if (pen_.tool == tool) {
                    pen_.tool = Tool::none;
                }
                break;
            }
            case BTN_TOUCH: pen_.touch = pressed; break;
            case BTN_STYLUS: pen_.barrel = pressed; break;
            default: break;
        }
    } else if (event.type == EV_ABS) {
        switch (event.code) {
            case ABS_X: pen_.x = event.value; break;
            case ABS_Y: pen_.y = event.value; break;
            case ABS_PRESSURE: pen_.pressure = event.value; break;
            case ABS_TILT_X: pen_.tiltX = event.value; break;
            case ABS_TILT_Y: pen_.tiltY = event.value; break;
            default: break;
        }
    } else if (event.type == EV_SYN && event.code == SYN_REPORT) {
        // For example, 5 s and 250000 µs make 5250 ms.
        const auto milliseconds = static_cast<uint64_t>(event.input_event_sec) * 1000u +
                                  static_cast<uint64_t>(event.input_event_usec) / 1000u;
        endFrame(static_cast<uint32_t>(milliseconds), sent);  // tablet-v2 time wraps at 32 bits
    }
}

// A tip that stays down with the same tool keeps the surface it had in the previous frame, even
// when the pen moves over another window. A stroke that began over no window likewise stays
// without a target until the tip lifts. In the frame that lifts the tip, the window under the pen
// is looked up afresh.
Target PenRelay::focusFor(const PenState& pen, int32_t fixedX, int32_t fixedY) const {
    if (pen.tool == Tool::none) {
        return Target{};
    }
    const bool tipHeld = previous_.tool == pen.tool && previous_.touch && pen.touch;
    if (!tipHeld) {
        return windows_.at(fixedX, fixedY);
    }
    if (focus_.surface == 0) {
        return Target{};
    }
    // The grabbing surface, where its window is now; none if that surface is gone (the
    // window unmapped, or mapped again with a new surface).
    const Target now = windows_.find(focus_.window);
    return now.surface == focus_.surface ? now : Target{};
}

void PenRelay::endFrame(uint32_t time, std::vector<ToolEvent>& sent) {
    const int32_t fixedX = toOutputFixed(pen_.x, pen_tablet::kMaxX, output_.width);
    const int32_t fixedY = toOutputFixed(pen_.y, pen_tablet::kMaxY, output_.height);
    const Target target = focusFor(pen_, fixedX, fixedY);
    // Positions are relative to the target's origin, so a window that moves under a resting pen
    // also yields a motion. An origin of 100 pixels takes 25600 off the fixed value.
    const Told now{pen_, fixedX - target.originX * kFixedOne, fixedY - target.originY * kFixedOne};

    // Must follow focusFor(), which still needs the old focus_ for a held tip, and precede the
    // next test, which would otherwise send a leave to the lost surface.
    if (focus_.surface != 0 && windows_.find(focus_.window).surface != focus_.surface) {
        focus_ = Target{};  // its surface is gone: nothing can be sent to it any more
    }
    // A change of tool on the same surface also leaves and enters again, both within this call.
    if (focus_.surface != 0 && (target.surface != focus_.surface || pen_.tool != told_.pen.tool)) {
        leave(time, sent);
    }
    if (target.surface != 0) {
        if (focus_.surface == 0) {
            enter(target, now, time, sent);
        } else {
            update(now, time, sent);
        }
    }
    // Stored even if the surface is the same, since its origin may have changed.
    focus_ = target;
    told_ = now;
    previous_ = pen_;
}

void PenRelay::leave(uint32_t time, std::vector<ToolEvent>& sent) {
    // Taken from told_, because pen_ may already hold another tool or none. The tip and the button
    // are released before proximity_out, so the surface is not left with either held down.
    const Tool tool = told_.pen.tool;
    if (told_.pen.touch) {
        sent.push_back({Kind::up, tool});
    }
    if (told_.pen.barrel) {
        sent.push_back({Kind::button, tool, 0, 0, BTN_STYLUS, 0});
    }
    sent.push_back({Kind::proximityOut, tool});
    sent.push_back({Kind::frame, tool, 0, 0, static_cast<int32_t>(time)});
    focus_ = Target{};
}

void PenRelay::enter(const Target& target, const Told& now, uint32_t time,
                     std::vector<ToolEvent>& sent) {
    const Tool tool = now.pen.tool;
    // The whole state goes out, as this surface has been told nothing since the pen came in.
    // Position precedes down, so a stroke starts where the pen is.
    sent.push_back({Kind::proximityIn, tool, target.window, target.surface});
    sent.push_back({Kind::motion, tool, 0, 0, now.localX, now.localY});
    sent.push_back({Kind::pressure, tool, 0, 0, now.pen.pressure});
    sent.push_back({Kind::tilt, tool, 0, 0, now.pen.tiltX * kFixedOne, now.pen.tiltY * kFixedOne});
    if (now.pen.barrel) {
        sent.push_back({Kind::button, tool, 0, 0, BTN_STYLUS, 1});
    }
    if (now.pen.touch) {
        sent.push_back({Kind::down, tool});
    }
    sent.push_back({Kind::frame, tool, 0, 0, static_cast<int32_t>(time)});
}

void PenRelay::update(const Told& now, uint32_t time, std::vector<ToolEvent>& sent) {
    const Tool tool = now.pen.tool;
    // `sent` may already hold earlier events, so growth from here on tells whether anything
    // changed; without a change no frame is sent.
    const std::size_t before = sent.size();
    if (now.localX != told_.localX || now.localY != told_.localY) {
        sent.push_back({Kind::motion, tool, 0, 0, now.localX, now.localY});
    }
    if (now.pen.pressure != told_.pen.pressure) {
        sent.push_back({Kind::pressure, tool, 0, 0, now.pen.pressure});
    }
    if (now.pen.tiltX != told_.pen.tiltX || now.pen.tiltY != told_.pen.tiltY) {
        sent.push_back(
            {Kind::tilt, tool, 0, 0, now.pen.tiltX * kFixedOne, now.pen.tiltY * kFixedOne});
    }
    if (now.pen.barrel != told_.pen.barrel) {
        sent.push_back({Kind::button, tool, 0, 0, BTN_STYLUS, now.pen.barrel ? 1 : 0});
    }
    if (now.pen.touch != told_.pen.touch) {
        sent.push_back({now.pen.touch ? Kind::down : Kind::up, tool});
    }
    if (sent.size() != before) {
        sent.push_back({Kind::frame, tool, 0, 0, static_cast<int32_t>(time)});
    }
}

}  // namespace tablet_relay
