// What X clients see of the virtual pen on Xwayland (pen-tablet-xwayland): the check plays
// the pen through `virtual-pen` and reads, on a connection of its own, the XI2 raw events
// on the root window and the motion events on the pen window. Expected values come from
// what the pen was told and from what the X server reports (the screen's size, the
// window's place), never from the compositor's code: the pen's whole tablet lies on the
// whole screen, so a pen position is units × screen size / the tablet's range.
// Usage: xwayland_pen_check <virtual-pen>, with the env file of pen-tablet-xwayland in
// the environment.
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "check_report.h"
#include "pen_program.h"
#include "pen_tablet_units.h"

namespace {

int environmentNumber(const char* name) {
    return static_cast<int>(std::strtol(environment(name), nullptr, 0));
}

double fp3232(const xcb_input_fp3232_t& value) {
    return value.integral + value.frac / 4294967296.0;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// One XI2 event from the pen's devices, as the check's connection got it.
struct XEvent {
    enum class Kind { rawMotion, rawPress, rawRelease, windowMotion } kind;
    uint16_t source = 0;  // the slave device: the stylus, the eraser or the cursor
    uint32_t button = 0;
    std::map<int, double> raw;        // raw events: valuator number to raw value
    std::map<int, double> processed;  // and to the value after the server's scaling
    double rootX = 0, rootY = 0, windowX = 0, windowY = 0;  // windowMotion
};

enum Axis { kX = 0, kY = 1, kPressure = 2, kTiltX = 3, kTiltY = 4 };

struct AxisRange {
    const char* label;
    double minimum;
    double maximum;
};

class XView {
public:
    XView() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            giveUp("cannot connect to Xwayland");
        }
        const xcb_screen_t& screen = *xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen.root;
        screenWidth = screen.width_in_pixels;
        screenHeight = screen.height_in_pixels;
        const xcb_query_extension_reply_t* xi = xcb_get_extension_data(connection_, &xcb_input_id);
        if (xi == nullptr || !xi->present) {
            giveUp("Xwayland has no XInput extension");
        }
        xiOpcode_ = xi->major_opcode;
        std::free(xcb_input_xi_query_version_reply(
            connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr));
    }
    ~XView() { xcb_disconnect(connection_); }

    // The device's id and its valuators by label, from XIQueryDevice.
    uint16_t device(const std::string& name, std::map<std::string, AxisRange>& ranges) {
        xcb_input_xi_query_device_reply_t* devices = xcb_input_xi_query_device_reply(
            connection_, xcb_input_xi_query_device(connection_, XCB_INPUT_DEVICE_ALL), nullptr);
        if (devices == nullptr) {
            giveUp("XIQueryDevice failed");
        }
        uint16_t id = 0;
        for (auto info = xcb_input_xi_query_device_infos_iterator(devices); info.rem > 0;
             xcb_input_xi_device_info_next(&info)) {
            const std::string found(
                xcb_input_xi_device_info_name(info.data),
                static_cast<size_t>(xcb_input_xi_device_info_name_length(info.data)));
            if (found != name) {
                continue;
            }
            id = info.data->deviceid;
            for (auto item = xcb_input_xi_device_info_classes_iterator(info.data); item.rem > 0;
                 xcb_input_device_class_next(&item)) {
                if (item.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) {
                    const auto* valuator =
                        reinterpret_cast<const xcb_input_valuator_class_t*>(item.data);
                    ranges[atomName(valuator->label)] = {nullptr, fp3232(valuator->min),
                                                         fp3232(valuator->max)};
                }
            }
        }
        std::free(devices);
        if (id == 0) {
            giveUp("no device named " + name);
        }
        return id;
    }

    // Raw events on the root window, from every device through its master, and motion
    // on the pen window.
    void watch(xcb_window_t window) {
        struct Mask {
            xcb_input_event_mask_t head;
            uint32_t bits;
        };
        const Mask rootMask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                            XCB_INPUT_XI_EVENT_MASK_RAW_MOTION |
                                XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                                XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
        const Mask windowMask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_MOTION};
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &rootMask.head));
        xcb_generic_error_t* windowError = xcb_request_check(
            connection_,
            xcb_input_xi_select_events_checked(connection_, window, 1, &windowMask.head));
        if (error != nullptr || windowError != nullptr) {
            giveUp("cannot select XI2 events");
        }
    }

    // Reads until `done` holds for what came and then nothing more for 300 ms; returns what
    // came. `done` is what the segment checks, so a slow server only makes the wait longer;
    // the bound, far beyond the slowest segment seen on a loaded machine, catches a hang.
    std::vector<XEvent> collect(const std::function<bool(const std::vector<XEvent>&)>& done) {
        std::vector<XEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if (take(*event, events)) {
                    quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection_) != 0) {
                giveUp("the connection to Xwayland broke");
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || (now >= quietUntil && done(events))) {
                return events;
            }
            pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&readable, 1, 10);
        }
    }

    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;

private:
    std::string atomName(xcb_atom_t atom) {
        xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr);
        std::string name;
        if (reply != nullptr) {
            name.assign(xcb_get_atom_name_name(reply),
                        static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
        }
        std::free(reply);
        return name;
    }

    bool take(const xcb_generic_event_t& event, std::vector<XEvent>& events) {
        if ((event.response_type & 0x7f) != XCB_GE_GENERIC) {
            return false;
        }
        const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        if (generic.extension != xiOpcode_) {
            return false;
        }
        XEvent taken{};
        switch (generic.event_type) {
            case XCB_INPUT_RAW_MOTION: taken.kind = XEvent::Kind::rawMotion; break;
            case XCB_INPUT_RAW_BUTTON_PRESS: taken.kind = XEvent::Kind::rawPress; break;
            case XCB_INPUT_RAW_BUTTON_RELEASE: taken.kind = XEvent::Kind::rawRelease; break;
            case XCB_INPUT_MOTION: {
                const auto& motion = reinterpret_cast<const xcb_input_motion_event_t&>(event);
                taken.kind = XEvent::Kind::windowMotion;
                taken.source = motion.sourceid;
                taken.rootX = motion.root_x / 65536.0;
                taken.rootY = motion.root_y / 65536.0;
                taken.windowX = motion.event_x / 65536.0;
                taken.windowY = motion.event_y / 65536.0;
                events.push_back(taken);
                return true;
            }
            default: return false;
        }
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(&event);
        taken.source = raw->sourceid;
        taken.button = raw->detail;
        const uint32_t* mask = xcb_input_raw_button_press_valuator_mask(raw);
        const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues(raw);
        const xcb_input_fp3232_t* rawValues = xcb_input_raw_button_press_axisvalues_raw(raw);
        int index = 0;
        for (int bit = 0; bit < raw->valuators_len * 32; ++bit) {
            if ((mask[bit / 32] >> (bit % 32)) & 1u) {
                taken.processed[bit] = fp3232(values[index]);
                taken.raw[bit] = fp3232(rawValues[index]);
                ++index;
            }
        }
        events.push_back(taken);
        return true;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t xiOpcode_ = 0;
};

struct Devices {
    uint16_t stylus;
    uint16_t eraser;
};

// Where the pen's tablet position lands on the screen, in pixels.
struct Place {
    int32_t unitsX;
    int32_t unitsY;
    double x;
    double y;
};

std::vector<XEvent> only(const std::vector<XEvent>& events, XEvent::Kind kind) {
    std::vector<XEvent> kept;
    for (const XEvent& event : events) {
        if (event.kind == kind) {
            kept.push_back(event);
        }
    }
    return kept;
}

class Check {
public:
    Check(XView& view, const char* virtualPen)
        : view_(view), pen_(virtualPen, environment("PEN_TABLET_DEVICE"), "xwayland_pen_check") {
        windowX = environmentNumber("PEN_WINDOW_X");
        windowY = environmentNumber("PEN_WINDOW_Y");
        windowWidth = environmentNumber("PEN_WINDOW_WIDTH");
        windowHeight = environmentNumber("PEN_WINDOW_HEIGHT");
    }

    // A tablet position whose place on the screen is whole pixels: the screen's pixel
    // (x, y), found back from the tablet's units.
    Place at(int32_t x, int32_t y) const {
        const int32_t unitsX = x * pen_tablet::kMaxX / view_.screenWidth;
        const int32_t unitsY = y * pen_tablet::kMaxY / view_.screenHeight;
        return Place{unitsX, unitsY,
                     static_cast<double>(unitsX) * view_.screenWidth / pen_tablet::kMaxX,
                     static_cast<double>(unitsY) * view_.screenHeight / pen_tablet::kMaxY};
    }
    Place insideWindow(int32_t dx, int32_t dy) const { return at(windowX + dx, windowY + dy); }

    // Ends the pen program (it leaves proximity as it ends).
    void endPen() { pen_.stop(); }

    // What a segment expects of the events that came; each expectation goes through
    // `expectThat`.
    using Checks = std::function<void(const std::vector<XEvent>&)>;

    // Plays the segment and reads until its checks hold (and then 300 ms with nothing new),
    // or the hang bound passes; then checks what came, counting each failure.
    std::vector<XEvent> play(const std::string& what, const std::string& commands,
                             const Checks& checks) {
        segment_ = what;
        pen_.play(commands, what);
        const std::vector<XEvent> events = view_.collect([&](const std::vector<XEvent>& got) {
            bool held = true;
            sink_ = &held;
            checks(got);
            sink_ = nullptr;
            return held;
        });
        checks(events);
        return events;
    }

    static std::string move(const Place& place, int steps = 1) {
        return "move " + std::to_string(place.unitsX) + " " + std::to_string(place.unitsY) + " " +
               std::to_string(steps);
    }

    // The last raw motion came from `device` at `place` with these pressure and tilt.
    void expectLastMotion(const std::vector<XEvent>& events, uint16_t device, const Place& place,
                          double pressure, double tiltX, double tiltY) {
        const std::vector<XEvent> motions = only(events, XEvent::Kind::rawMotion);
        if (motions.empty()) {
            expectThat(false, segment_ + ": no raw motion");
            return;
        }
        const XEvent& last = motions.back();
        expectThat(last.source == device, segment_ + ": the motion came from device " +
                                          std::to_string(last.source) + ", not " +
                                          std::to_string(device));
        expectRaw(last, kX, place.x, "raw x");
        expectRaw(last, kY, place.y, "raw y");
        expectRaw(last, kPressure, pressure, "raw pressure");
        expectRaw(last, kTiltX, tiltX, "raw tilt x");
        expectRaw(last, kTiltY, tiltY, "raw tilt y");
        for (const XEvent& motion : motions) {
            for (const int axis : {kX, kY}) {
                const double value = motion.processed.count(axis) ? motion.processed.at(axis) : -1;
                expectThat(value >= 0 && value <= 262143, segment_ + ": processed axis " +
                                                          std::to_string(axis) + " " +
                                                          number(value) + " is outside 0..262143");
            }
        }
    }

    void expectNothing(const std::vector<XEvent>& events) {
        expectThat(events.empty(), segment_ + ": " + std::to_string(events.size()) +
                                   " events came while the pen was beside the window");
    }

    void expectButton(const std::vector<XEvent>& events, XEvent::Kind kind, uint32_t button,
                      uint16_t device) {
        bool found = false;
        for (const XEvent& event : events) {
            if (event.kind == kind && event.button == button) {
                found = true;
                expectThat(event.source == device, segment_ + ": button " + std::to_string(button) +
                                                   " came from device " +
                                                   std::to_string(event.source));
            } else if (event.kind == XEvent::Kind::rawPress ||
                       event.kind == XEvent::Kind::rawRelease) {
                expectThat(false, segment_ + ": an unexpected button event, button " +
                                  std::to_string(event.button));
            }
        }
        expectThat(found, segment_ + ": no raw " +
                          std::string(kind == XEvent::Kind::rawPress ? "press" : "release") +
                          " of button " + std::to_string(button));
    }

    // Motion events on the pen window: at the root position given, and at that minus the
    // window's origin in the window.
    void expectOnWindow(const std::vector<XEvent>& events, const Place& place) {
        const std::vector<XEvent> motions = only(events, XEvent::Kind::windowMotion);
        if (motions.empty()) {
            expectThat(false, segment_ + ": no motion event on the pen window");
            return;
        }
        const XEvent& last = motions.back();
        expectThat(std::fabs(last.rootX - place.x) < 1 && std::fabs(last.rootY - place.y) < 1,
               segment_ + ": the window's motion is at root " + number(last.rootX) + "," +
                   number(last.rootY) + ", not " + number(place.x) + "," + number(place.y));
        expectThat(std::fabs(last.windowX - (place.x - windowX)) < 1 &&
                   std::fabs(last.windowY - (place.y - windowY)) < 1,
               segment_ + ": the window's motion is at " + number(last.windowX) + "," +
                   number(last.windowY) + " in the window");
    }

    int windowX = 0, windowY = 0, windowWidth = 0, windowHeight = 0;

private:
    void expectRaw(const XEvent& event, int axis, double expected, const char* what) {
        const bool has = event.raw.count(axis) != 0;
        const double value = has ? event.raw.at(axis) : NAN;
        // Coordinates go through wl_fixed (1/256 pixel) and XI's 32.32 fixed point.
        expectThat(has && std::fabs(value - expected) <= 1.0 / 256,
               segment_ + ": " + what + " is " + (has ? number(value) : "missing") + ", not " +
                   number(expected));
    }

    // While the segment is read, whether its checks hold so far; afterwards, counted failures.
    void expectThat(bool holds, const std::string& what) {
        if (sink_ != nullptr) {
            *sink_ = *sink_ && holds;
        } else {
            expect(holds, what);
        }
    }

    XView& view_;
    PenProgram pen_;
    std::string segment_;
    bool* sink_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        giveUp("usage: xwayland_pen_check <virtual-pen>");
    }
    XView view;
    expect(view.screenWidth == 1024 && view.screenHeight == 768,
           "the screen is " + std::to_string(view.screenWidth) + "x" +
               std::to_string(view.screenHeight) + ", not the output's 1024x768");

    // The three devices, and the valuators of the two tools.
    const AxisRange expectedRanges[] = {{"Abs X", 0, 262143},
                                        {"Abs Y", 0, 262143},
                                        {"Abs Pressure", 0, 65535},
                                        {"Abs Tilt X", -64, 63},
                                        {"Abs Tilt Y", -64, 63}};
    Devices devices{};
    std::map<std::string, AxisRange> ranges;
    view.device(environment("PEN_TABLET_CURSOR"), ranges);  // there, whatever its axes
    for (const auto& [variable, id] : {std::pair{"PEN_TABLET_STYLUS", &devices.stylus},
                                       std::pair{"PEN_TABLET_ERASER", &devices.eraser}}) {
        ranges.clear();
        *id = view.device(environment(variable), ranges);
        for (const AxisRange& range : expectedRanges) {
            const auto found = ranges.find(range.label);
            expect(found != ranges.end() && found->second.minimum == range.minimum &&
                       found->second.maximum == range.maximum,
                   std::string(environment(variable)) + ": " + range.label + " is not " +
                       number(range.minimum) + ".." + number(range.maximum));
        }
    }
    view.watch(static_cast<xcb_window_t>(environmentNumber("PEN_WINDOW")));

    Check check(view, argv[1]);
    using Kind = XEvent::Kind;
    const Place inside = check.insideWindow(64, 64);
    const Place further = check.insideWindow(80, 64);
    const Place beside = check.at(check.windowX - 128, check.windowY - 64);
    const Place besideToo = check.at(check.windowX - 64, check.windowY + check.windowHeight + 32);

    // The pen comes in at the tablet's middle, over the window, and moves within it.
    check.play("hover", "frame-ms 10\ntool pen\n" + Check::move(inside, 3), [&](const auto& events) {
        check.expectLastMotion(events, devices.stylus, inside, 0, 0, 0);
        check.expectOnWindow(events, inside);
    });
    check.play("pressure and tilt", "pressure 20000 4\ntilt 20 -10 2", [&](const auto& events) {
        check.expectLastMotion(events, devices.stylus, inside, 20000, 20, -10);
    });
    check.play("tip down", "touch down\npressure 30000", [&](const auto& events) {
        check.expectButton(events, Kind::rawPress, 1, devices.stylus);
        check.expectLastMotion(events, devices.stylus, inside, 30000, 20, -10);
    });
    check.play("stroke", Check::move(further, 4) + "\ntouch up", [&](const auto& events) {
        check.expectButton(events, Kind::rawRelease, 1, devices.stylus);
        check.expectLastMotion(events, devices.stylus, further, 30000, 20, -10);
        check.expectOnWindow(events, further);
    });
    check.play("barrel", "barrel down", [&](const auto& events) {
        check.expectButton(events, Kind::rawPress, 2, devices.stylus);
    });
    check.play("barrel up", "barrel up", [&](const auto& events) {
        check.expectButton(events, Kind::rawRelease, 2, devices.stylus);
    });

    // Off the window: one last motion where the pen left, with no pressure or tilt; then
    // nothing, whatever the pen does beside the window.
    check.play("off the window", Check::move(beside), [&](const auto& events) {
        check.expectLastMotion(events, devices.stylus, further, 0, 0, 0);
    });
    check.play("beside the window",
               Check::move(besideToo, 3) + "\npressure 9000\ntouch down\ntouch up\ntilt -30 30",
               [&](const auto& events) { check.expectNothing(events); });

    // Back over it: the pen's whole state at once.
    check.play("back over the window", Check::move(inside), [&](const auto& events) {
        check.expectLastMotion(events, devices.stylus, inside, 9000, -30, 30);
    });

    // Dragged off the window with the tip down, the window keeps the pen until the tip is up.
    check.play("drag off the window", "touch down\n" + Check::move(beside, 2), [&](const auto& events) {
        check.expectButton(events, Kind::rawPress, 1, devices.stylus);
        check.expectLastMotion(events, devices.stylus, beside, 9000, -30, 30);
    });
    check.play("tip up beside the window", "touch up", [&](const auto& events) {
        check.expectButton(events, Kind::rawRelease, 1, devices.stylus);
        check.expectLastMotion(events, devices.stylus, beside, 0, 0, 0);
    });

    // The eraser, over the window, then out of proximity with its tip down. The pen left
    // with no pressure; the tilt stays.
    check.play("eraser", "tool eraser\n" + Check::move(further, 2) + "\ntouch down", [&](const auto& events) {
        check.expectButton(events, Kind::rawPress, 1, devices.eraser);
        check.expectLastMotion(events, devices.eraser, further, 0, -30, 30);
    });
    check.play("leave", "leave", [&](const auto& events) {
        check.expectButton(events, Kind::rawRelease, 1, devices.eraser);
        check.expectLastMotion(events, devices.eraser, further, 0, 0, 0);
    });
    check.play("out of proximity", "hold 100", [&](const auto& events) { check.expectNothing(events); });

    // The compositor keeps the FIFO open: the next pen program on it plays as the first.
    check.endPen();
    Check again(view, argv[1]);
    again.play("a second pen program", "tool pen\n" + Check::move(inside, 2), [&](const auto& events) {
        again.expectLastMotion(events, devices.stylus, inside, 0, 0, 0);
    });

    if (checkFailures == 0) {
        std::printf("xwayland_pen_check: every check held\n");
    }
    return checkFailures == 0 ? 0 : 1;
}
