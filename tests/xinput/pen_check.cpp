// The built X Input driver against a real X server with a pen tablet: Xorg with the wacom
// input driver on the virtual pen (tests/virtual-pen). The check opens a context the way
// the library does, plays the pen a segment at a time and polls the driver until each
// segment's end state shows (tests/support/pen_segment.h). Expected values come from what
// the pen sent and what the X server itself reports on a connection of the check's own
// (the valuator ranges, and where it put the stylus's tip down and up), never from the
// driver's code.
// Usage: xinput_pen_check <libwintab32.so> <virtual-pen> <pen-tablet-x> <workdir>
// with DISPLAY, PEN_TABLET_DEVICE, PEN_TABLET_STYLUS and PEN_TABLET_ERASER set (the
// env file pen-tablet-x writes).
#include <dlfcn.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "check_report.h"
#include "pen_program.h"
#include "pen_segment.h"
#include "wintab.h"

namespace {

using Packet = PACKET;  // the packet for kPacketData, which the check opens with

struct Driver {
    decltype(&WTInfoA) info;
    decltype(&WTOpenA) open;
    decltype(&WTClose) close;
    decltype(&WTPacketsGet) packetsGet;
    decltype(&WTGetA) get;
    decltype(&WTQueueSizeGet) queueSize;
};

Driver loadDriver(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        giveUp(std::string("dlopen: ") + dlerror());
    }
    auto symbol = [&](const char* name) {
        void* found = dlsym(library, name);
        if (found == nullptr) {
            giveUp(std::string(name) + " not exported");
        }
        return found;
    };
    return Driver{reinterpret_cast<decltype(&WTInfoA)>(symbol("WTInfoA")),
                  reinterpret_cast<decltype(&WTOpenA)>(symbol("WTOpenA")),
                  reinterpret_cast<decltype(&WTClose)>(symbol("WTClose")),
                  reinterpret_cast<decltype(&WTPacketsGet)>(symbol("WTPacketsGet")),
                  reinterpret_cast<decltype(&WTGetA)>(symbol("WTGetA")),
                  reinterpret_cast<decltype(&WTQueueSizeGet)>(symbol("WTQueueSizeGet"))};
}

xcb_connection_t* connectToServer(int& screenNumber) {
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        giveUp("the check cannot connect to the X server");
    }
    // XI 2.2, or raw events stop while any client holds a grab.
    std::free(xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));
    return connection;
}

// What the X server says about one of the pen's devices, asked on our own connection.
struct ServerFacts {
    uint16_t deviceId = 0;
    int32_t minimum[3] = {};  // x, y, pressure
    int32_t maximum[3] = {};
    uint16_t pressureValuator = 0;  // the number of the Abs Pressure valuator
    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;
};

ServerFacts askServer(const char* deviceName) {
    ServerFacts facts;
    int screenNumber = 0;
    xcb_connection_t* connection = connectToServer(screenNumber);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    facts.screenWidth = screens.data->width_in_pixels;
    facts.screenHeight = screens.data->height_in_pixels;

    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        return value;
    };
    const xcb_atom_t labels[3] = {atom("Abs X"), atom("Abs Y"), atom("Abs Pressure")};

    xcb_input_xi_query_device_reply_t* devices = xcb_input_xi_query_device_reply(
        connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr);
    if (devices == nullptr) {
        giveUp("XIQueryDevice failed");
    }
    for (auto info = xcb_input_xi_query_device_infos_iterator(devices); info.rem > 0;
         xcb_input_xi_device_info_next(&info)) {
        const std::string name(
            xcb_input_xi_device_info_name(info.data),
            static_cast<size_t>(xcb_input_xi_device_info_name_length(info.data)));
        if (name != deviceName) {
            continue;
        }
        facts.deviceId = info.data->deviceid;
        for (auto device = xcb_input_xi_device_info_classes_iterator(info.data); device.rem > 0;
             xcb_input_device_class_next(&device)) {
            if (device.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) {
                continue;
            }
            const auto* valuator = reinterpret_cast<const xcb_input_valuator_class_t*>(device.data);
            for (int axis = 0; axis < 3; ++axis) {
                if (valuator->label == labels[axis]) {
                    facts.minimum[axis] = valuator->min.integral;
                    facts.maximum[axis] = valuator->max.integral;
                }
            }
            if (valuator->label == labels[2]) {
                facts.pressureValuator = valuator->number;
            }
        }
    }
    std::free(devices);
    xcb_disconnect(connection);
    if (facts.deviceId == 0) {
        giveUp(std::string("no device named ") + deviceName);
    }
    return facts;
}

// A change of the stylus's tip as the X server made it: the raw button event of button 1
// from the stylus's own device, with the pressure (the raw Abs Pressure valuator) at which
// the wacom input driver put the tip down or up.
struct TipChange {
    bool down;
    int32_t pressure;
};

// The check's own connection, on which it takes the stylus's raw events, as a client of
// the X server would.
class TipWatch {
public:
    explicit TipWatch(const ServerFacts& stylus)
        : device_(stylus.deviceId), pressureValuator_(stylus.pressureValuator) {
        int screenNumber = 0;
        connection_ = connectToServer(screenNumber);
        opcode_ = xcb_get_extension_data(connection_, &xcb_input_id)->major_opcode;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber; ++i) {
            xcb_screen_next(&screens);
        }
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL, 1},
               XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                   XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
        xcb_input_xi_select_events(connection_, screens.data->root, 1, &mask.head);
        roundTrip();
    }
    ~TipWatch() { xcb_disconnect(connection_); }
    TipWatch(const TipWatch&) = delete;
    TipWatch& operator=(const TipWatch&) = delete;

    // The tip's changes since the last call, oldest first: after a round trip, so that
    // every event the server made before it has come.
    std::vector<TipChange> changes() {
        roundTrip();
        std::vector<TipChange> changes;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            take(event, changes);
            std::free(event);
        }
        return changes;
    }

private:
    void roundTrip() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    void take(const xcb_generic_event_t* event, std::vector<TipChange>& changes) {
        if ((event->response_type & 0x7F) != XCB_GE_GENERIC) {
            return;
        }
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != opcode_) {
            return;
        }
        // RawMotion and RawButtonRelease have RawButtonPress's layout.
        auto* raw = const_cast<xcb_input_raw_button_press_event_t*>(
            reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event));
        const bool press = generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
        const bool release = generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE;
        if ((!press && !release && generic->event_type != XCB_INPUT_RAW_MOTION) ||
            raw->deviceid != device_ || raw->sourceid != device_) {
            return;  // another event, another device, or the master's copy
        }
        // The raw values are in valuator order, one per bit set in the mask.
        const uint32_t* mask = xcb_input_raw_button_press_valuator_mask(raw);
        const int words = xcb_input_raw_button_press_valuator_mask_length(raw);
        const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues_raw(raw);
        int index = 0;
        for (int valuator = 0; valuator < words * 32; ++valuator) {
            if (((mask[valuator / 32] >> (valuator % 32)) & 1u) == 0) {
                continue;
            }
            if (valuator == pressureValuator_) {
                pressure_ = values[index].integral;
            }
            ++index;
        }
        if ((press || release) && raw->detail == 1) {
            changes.push_back({press, pressure_});
        }
    }

    xcb_connection_t* connection_;
    uint8_t opcode_ = 0;
    uint16_t device_;
    uint16_t pressureValuator_;
    int32_t pressure_ = 0;  // the newest, for an event that leaves pressure out
};

class Session {
public:
    Session(const Driver& driver, HCTX context) : driver_(driver), context_(context) {}

    // One poll as the library makes it; every packet is kept. True when one came.
    bool read() {
        Packet batch[128];
        const int32_t count = driver_.packetsGet(context_, 128, batch);
        seen_.insert(seen_.end(), batch, batch + (count > 0 ? count : 0));
        return count > 0;
    }
    // Polls for a while and returns what came.
    std::vector<Packet> drainFor(int milliseconds) {
        const size_t from = seen_.size();
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            read();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return since(from);
    }
    std::vector<Packet> since(size_t from) const {
        return std::vector<Packet>(seen_.begin() + static_cast<std::ptrdiff_t>(from), seen_.end());
    }
    const Packet& newest() const { return seen_.back(); }
    size_t count() const { return seen_.size(); }
    const std::vector<Packet>& seen() const { return seen_; }

private:
    const Driver& driver_;
    HCTX context_;
    std::vector<Packet> seen_;
};

bool near(int64_t value, int64_t expected, int64_t tolerance) {
    return value >= expected - tolerance && value <= expected + tolerance;
}

std::string describe(const Packet& packet) {
    char text[200];
    std::snprintf(
        text, sizeof text, "cursor %u buttons %#x x %d y %d pressure %u azimuth %d altitude %d",
        packet.pkCursor, packet.pkButtons, packet.pkX, packet.pkY, packet.pkNormalPressure,
        packet.pkOrientation.orAzimuth, packet.pkOrientation.orAltitude);
    return text;
}

// The last packets seen, for a failure's message.
std::string recent(const std::vector<Packet>& seen, size_t count = 8) {
    std::string text;
    for (size_t i = seen.size() > count ? seen.size() - count : 0; i < seen.size(); ++i) {
        text += "\n    " + describe(seen[i]);
    }
    return text;
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        giveUp("`" + command + "` failed");
    }
}

// Plays one segment on the pen and polls the driver until its newest packet shows the
// segment's end state and nothing has come for 300 ms. The driver's queue is the X
// server's, which loses nothing, so the end state is never played again.
void settle(PenProgram& pen, Session& session, const std::string& label,
            const std::vector<std::string>& commands,
            const std::function<bool(const Packet&)>& endState) {
    SegmentIo io;
    io.send = [&](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        pen.send(text);
    };
    io.played = [&](const std::string& played) { return pen.heard(played); };
    io.read = [&] { return session.read(); };
    io.differences = [&]() -> std::string {
        if (session.seen().empty()) {
            return "no packet yet";
        }
        return endState(session.newest()) ? ""
                                          : "the newest packet is " + describe(session.newest());
    };
    io.pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    io.now = [] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
    SettleTimes times;
    times.playing = 10000;
    const std::string failure = playSegment(label, commands, io, times);
    if (!failure.empty()) {
        giveUp(failure + recent(session.seen()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <libwintab32.so> <virtual-pen> <pen-tablet-x> <workdir>\n",
                     argv[0]);
        return 2;
    }
    const Driver driver = loadDriver(argv[1]);
    const std::string stylusName = environment("PEN_TABLET_STYLUS");
    const std::string eraserName = environment("PEN_TABLET_ERASER");
    const ServerFacts stylus = askServer(stylusName.c_str());
    const int32_t maxY = stylus.maximum[1];

    // The library's open, step by step.
    expect(driver.info(0, 0, nullptr) != 0, "the probe finds the tablet");
    LOGCONTEXTA defaults{};
    expect(driver.info(WTI_DEFSYSCTX, 0, &defaults) == sizeof defaults, "a default system context");
    expect(defaults.lcInOrgX == stylus.minimum[0] &&
               defaults.lcInExtX == stylus.maximum[0] - stylus.minimum[0] + 1 &&
               defaults.lcInExtY == stylus.maximum[1] - stylus.minimum[1] + 1,
           "the context's input is the valuator ranges");
    expect(defaults.lcOutExtX == defaults.lcInExtX && defaults.lcOutExtY == defaults.lcInExtY,
           "the output is at full resolution");
    expect(defaults.lcSysExtX == stylus.screenWidth && defaults.lcSysExtY == stylus.screenHeight,
           "lcSys is the screen");
    LOGCONTEXTA record = defaults;
    std::memcpy(record.lcName, "Scribix", 8);
    record.lcPktData = kPacketData;
    record.lcPktMode = 0;
    record.lcMoveMask = 0;
    record.lcBtnUpMask = record.lcBtnDnMask;
    auto* desktop = reinterpret_cast<HWND>(uintptr_t{0x10010});
    HCTX context = driver.open(desktop, &record, 1);
    if (context == nullptr) {
        giveUp("WTOpenA gave no context");
    }
    expect(driver.queueSize(context) == 128, "the batch is 128 packets");
    // WTGetA gives back the record the context was opened with, every field of it. Its
    // name and move mask are not the default context's, so a driver that answered with
    // its own default context, or a record of its own making, fails here.
    expect(std::strcmp(record.lcName, defaults.lcName) != 0 &&
               record.lcMoveMask != defaults.lcMoveMask,
           "the record opened differs from the default context");
    LOGCONTEXTA opened;
    std::memset(&opened, 0x5A, sizeof opened);
    expect(driver.get(context, &opened) == 1 && std::memcmp(&opened, &record, sizeof opened) == 0,
           "WTGetA gives back the record opened, every field");
    expect(driver.get(reinterpret_cast<HCTX>(&record), &opened) == 0,
           "WTGetA knows no context but the one it opened");
    AXIS pressureAxis{};
    expect(driver.info(WTI_DEVICES + record.lcDevice, DVC_NPRESSURE, &pressureAxis) == 16 &&
               pressureAxis.axMin == stylus.minimum[2] && pressureAxis.axMax == stylus.maximum[2],
           "DVC_NPRESSURE is the pressure valuator's range");

    TipWatch tip(stylus);
    Session session(driver, context);
    PenProgram pen(argv[2], environment("PEN_TABLET_DEVICE"), "FAILED");

    // Hovering: position, no pressure, no button.
    settle(pen, session, "hover", {"tool pen", "move 6000 4500 5", "hold 50"},
           [](const Packet& p) { return p.pkCursor == 1 && p.pkX == 6000; });
    expect(near(session.newest().pkY, maxY - 4500, 1), "y flipped: " + describe(session.newest()));
    expect(session.newest().pkButtons == 0 && session.newest().pkNormalPressure == 0 &&
               session.newest().pkOrientation.orAltitude == 900,
           "hovering upright: " + describe(session.newest()));
    uint32_t marks[2] = {};
    expect(driver.info(WTI_CURSORS + 1, CSR_NPBTNMARKS, marks) == 8, "the stylus has press marks");
    tip.changes();

    // The marks are checked against where the X server put the tip down and up. Near the
    // marks the pen's pressure moves by 100 of its 0..65535 a frame (about as much on the
    // wacom driver's axis), so the tip changed at the first frame past a mark: the press
    // mark lies at most one such step below the pressure the tip went down at, and the
    // release mark at most one step above the pressure it went up at.
    const int64_t axisSpan = int64_t{stylus.maximum[2]} - stylus.minimum[2];
    const int64_t rampStep = (100 * axisSpan + 65534) / 65535 + 1;  // rounding aside

    // Tip down with rising pressure; the tip is bit 0 with the identity map.
    const size_t beforePress = session.count();
    // The wacom driver scales the pen's 0..65535 onto its own axis.
    const int64_t pressed = int64_t{40000} * stylus.maximum[2] / 65535;
    settle(pen, session, "tip-down",
           {"touch down", "pressure 3000 30", "pressure 40000 20", "hold 50"},
           [&](const Packet& p) { return near(p.pkNormalPressure, pressed, 64); });
    expect(session.newest().pkButtons == 1, "the tip is down: " + describe(session.newest()));
    uint32_t lastPressure = 0;
    bool rising = true;
    for (const Packet& packet : session.since(beforePress)) {
        rising = rising && packet.pkNormalPressure >= lastPressure;
        lastPressure = packet.pkNormalPressure;
    }
    expect(rising, "the pressure rises packet by packet");
    const std::vector<TipChange> down = tip.changes();
    if (down.empty() || !down.front().down) {
        expect(false, "the X server put the stylus's tip down once");
    } else {
        const int64_t at = down.front().pressure;
        expect(marks[1] <= at && marks[1] >= at - rampStep,
               "the press mark " + std::to_string(marks[1]) +
                   " is where the X server put the tip down: at pressure " + std::to_string(at));
    }

    // Tilt toward the top right: azimuth 45°, altitude about 76°. In two steps: the wacom
    // driver drops changes of 2 units or less ("Wacom Sample and Suppress").
    // (About: 10 units at 57 a radian are 10.05°, which gives 759.)
    settle(pen, session, "tilted", {"tilt 10 -10 2", "hold 50"}, [](const Packet& p) {
        return p.pkOrientation.orAzimuth == 450 && near(p.pkOrientation.orAltitude, 760, 5);
    });

    // Tip up, the pressure falling slowly through the marks.
    settle(pen, session, "tip-up", {"pressure 3000 10", "pressure 0 30", "touch up", "hold 50"},
           [](const Packet& p) { return p.pkNormalPressure == 0 && p.pkButtons == 0; });
    const std::vector<TipChange> up = tip.changes();
    if (up.empty() || up.front().down) {
        expect(false, "the X server put the stylus's tip up once");
    } else {
        const int64_t at = up.front().pressure;
        expect(marks[0] >= at && marks[0] <= at + rampStep,
               "the release mark " + std::to_string(marks[0]) +
                   " is where the X server put the tip up: at pressure " + std::to_string(at));
    }

    // The barrel switch is the second button.
    settle(pen, session, "barrel", {"touch down", "pressure 40000 10", "barrel down", "hold 50"},
           [](const Packet& p) { return p.pkButtons == 3; });

    // Leaving: the last packet has no button and no pressure, and nothing follows it.
    settle(pen, session, "left", {"leave", "hold 50"},
           [](const Packet& p) { return p.pkNormalPressure == 0 && p.pkButtons == 0; });
    expect(session.drainFor(200).empty(), "nothing after the pen left");

    // The eraser's button map changed before it comes in: its tip is logical button 3.
    run("xinput set-button-map '" + eraserName + "' 3 1 2");
    settle(pen, session, "erasing",
           {"tool eraser", "move 9000 9000 3", "touch down", "pressure 20000 5", "hold 50"},
           [](const Packet& p) {
               return p.pkCursor == 2 && p.pkNormalPressure > 0 && p.pkButtons != 0;
           });
    expect(session.newest().pkButtons == 1u << 2, "through the map: " + describe(session.newest()));
    expect(session.newest().pkOrientation.orAltitude < 0, "the eraser's altitude is negative");
    uint8_t map[32] = {};
    expect(driver.info(WTI_CURSORS + 2, CSR_BUTTONMAP, map) == 32 && map[0] == 2,
           "CSR_BUTTONMAP follows the server's map");
    uint8_t stylusMap[32] = {};
    expect(driver.info(WTI_CURSORS + 1, CSR_BUTTONMAP, stylusMap) == 32 && stylusMap[0] == 0,
           "the stylus keeps its own map");

    // `xinput disable` of the eraser while it presses: it stops with a packet that says so.
    run("xinput disable '" + eraserName + "'");
    settle(pen, session, "eraser-disabled", {}, [](const Packet& p) {
        return p.pkCursor == 2 && p.pkNormalPressure == 0 && p.pkButtons == 0;
    });
    // While one of its tools is disabled the wacom driver reads nothing from the tablet
    // (its tools share one device), so only this can be checked then:
    const size_t beforeDisabledMoves = session.count();
    settle(pen, session, "disabled-eraser-moves", {"move 9500 9500 3", "hold 50"},
           [](const Packet&) { return true; });
    for (const Packet& packet : session.since(beforeDisabledMoves)) {
        expect(packet.pkCursor != 2, "no packet from the disabled eraser: " + describe(packet));
    }
    // Enabled again, the stylus goes on, and the eraser comes back as the same cursor.
    run("xinput enable '" + eraserName + "'");
    settle(pen, session, "back-to-the-tip", {"tool pen", "move 3000 3000 3", "hold 50"},
           [](const Packet& p) { return p.pkCursor == 1 && p.pkX == 3000; });
    settle(pen, session, "back-to-the-eraser", {"tool eraser", "move 4000 4000 3", "hold 50"},
           [](const Packet& p) { return p.pkCursor == 2 && p.pkX == 4000; });

    // The X server ends mid-session: no packet ever again, and no new context.
    run(std::string("'") + argv[3] + "' stop '" + argv[4] + "' >/dev/null");
    pen.stop();
    expect(session.drainFor(300).empty(), "no packets once the server is gone");
    Packet buffer[4];
    expect(driver.packetsGet(context, 4, buffer) == 0, "WTPacketsGet gives 0");
    expect(driver.close(context) == 1, "WTClose closes it");
    expect(driver.info(0, 0, nullptr) == 0, "the probe finds nothing");
    expect(driver.open(desktop, &record, 1) == nullptr, "WTOpenA fails cleanly");
    return checkFailures == 0 ? 0 : 1;
}
