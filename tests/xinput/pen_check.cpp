// The built X Input driver against a real X server with a pen tablet: Xorg with the wacom
// input driver on the virtual pen (tests/virtual-pen). The check opens a context the way
// the library does, plays the pen and polls. Expected values come from what the pen sent
// and what the X server itself reports (asked on a connection of the check's own), never
// from the driver's code.
// Usage: xinput_pen_check <libwintab32.so> <virtual-pen> <pen-tablet-x> <workdir>
// with DISPLAY, PEN_TABLET_DEVICE, PEN_TABLET_STYLUS and PEN_TABLET_ERASER set (the
// env file pen-tablet-x writes).
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pen_program.h"
#include "wintab.h"

extern char** environ;

namespace {

int failures = 0;

void expect(bool holds, const std::string& what) {
    if (!holds) {
        std::fprintf(stderr, "FAILED: %s\n", what.c_str());
        ++failures;
    }
}

[[noreturn]] void giveUp(const std::string& why) {
    std::fprintf(stderr, "FAILED: %s\n", why.c_str());
    std::exit(1);
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        giveUp(std::string(name) + " is not set");
    }
    return value;
}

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

// What the X server says about one of the pen's devices, asked on our own connection.
struct ServerFacts {
    int32_t minimum[3] = {};  // x, y, pressure
    int32_t maximum[3] = {};
    int32_t pressureThreshold = -1;
    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;
};

ServerFacts askServer(const char* deviceName) {
    ServerFacts facts;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        giveUp("the check cannot connect to the X server");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    facts.screenWidth = screens.data->width_in_pixels;
    facts.screenHeight = screens.data->height_in_pixels;
    std::free(xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, 2, 2), nullptr));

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
    const xcb_atom_t threshold = atom("Wacom Pressure Threshold");

    xcb_input_xi_query_device_reply_t* devices = xcb_input_xi_query_device_reply(
        connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr);
    if (devices == nullptr) {
        giveUp("XIQueryDevice failed");
    }
    uint16_t id = 0;
    for (auto info = xcb_input_xi_query_device_infos_iterator(devices); info.rem > 0;
         xcb_input_xi_device_info_next(&info)) {
        const std::string name(
            xcb_input_xi_device_info_name(info.data),
            static_cast<size_t>(xcb_input_xi_device_info_name_length(info.data)));
        if (name != deviceName) {
            continue;
        }
        id = info.data->deviceid;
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
        }
    }
    std::free(devices);
    if (id == 0) {
        giveUp(std::string("no device named ") + deviceName);
    }
    xcb_input_xi_get_property_reply_t* property = xcb_input_xi_get_property_reply(
        connection,
        xcb_input_xi_get_property(connection, id, 0, threshold, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
        nullptr);
    if (property != nullptr && property->num_items == 1 && property->format == 32) {
        facts.pressureThreshold =
            *static_cast<const int32_t*>(xcb_input_xi_get_property_items(property));
    }
    std::free(property);
    xcb_disconnect(connection);
    return facts;
}

class Session {
public:
    Session(const Driver& driver, HCTX context) : driver_(driver), context_(context) {}

    // Polls as the library does until the newest packet satisfies `done` (at most 5 s);
    // every packet on the way is kept.
    bool pollUntil(const std::function<bool(const Packet&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            Packet batch[128];
            const int32_t count = driver_.packetsGet(context_, 128, batch);
            seen_.insert(seen_.end(), batch, batch + (count > 0 ? count : 0));
            if (count > 0 && done(batch[count - 1])) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Polls for a while and returns what came.
    std::vector<Packet> drainFor(int milliseconds) {
        const size_t from = seen_.size();
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            Packet batch[128];
            const int32_t count = driver_.packetsGet(context_, 128, batch);
            seen_.insert(seen_.end(), batch, batch + (count > 0 ? count : 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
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
    LOGCONTEXTA record{};
    expect(driver.info(WTI_DEFSYSCTX, 0, &record) == sizeof record, "a default system context");
    expect(record.lcInOrgX == stylus.minimum[0] &&
               record.lcInExtX == stylus.maximum[0] - stylus.minimum[0] + 1 &&
               record.lcInExtY == stylus.maximum[1] - stylus.minimum[1] + 1,
           "the context's input is the valuator ranges");
    expect(record.lcOutExtX == record.lcInExtX && record.lcOutExtY == record.lcInExtY,
           "the output is at full resolution");
    expect(record.lcSysExtX == stylus.screenWidth && record.lcSysExtY == stylus.screenHeight,
           "lcSys is the screen");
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
    LOGCONTEXTA opened{};
    expect(driver.get(context, &opened) == 1 && std::memcmp(opened.lcName, "Scribix", 8) == 0,
           "WTGetA gives the record opened");
    AXIS pressureAxis{};
    expect(driver.info(WTI_DEVICES + opened.lcDevice, DVC_NPRESSURE, &pressureAxis) == 16 &&
               pressureAxis.axMin == stylus.minimum[2] && pressureAxis.axMax == stylus.maximum[2],
           "DVC_NPRESSURE is the pressure valuator's range");

    Session session(driver, context);
    PenProgram pen(argv[2], environment("PEN_TABLET_DEVICE"), "FAILED");

    // Hovering: position, no pressure, no button.
    pen.play("tool pen\nmove 6000 4500 5\nhold 50", "hover");
    expect(session.pollUntil([&](const Packet& p) { return p.pkCursor == 1 && p.pkX == 6000; }),
           "the stylus hovers at x 6000");
    expect(near(session.newest().pkY, maxY - 4500, 1), "y flipped: " + describe(session.newest()));
    expect(session.newest().pkButtons == 0 && session.newest().pkNormalPressure == 0 &&
               session.newest().pkOrientation.orAltitude == 900,
           "hovering upright: " + describe(session.newest()));
    uint32_t marks[2] = {};
    expect(driver.info(WTI_CURSORS + 1, CSR_NPBTNMARKS, marks) == 8, "the stylus has press marks");
    if (stylus.pressureThreshold > 0) {
        const auto press = static_cast<uint32_t>(32 * stylus.pressureThreshold);
        expect(marks[1] == press && marks[0] == press - 512,
               "press marks from the server's threshold: " + std::to_string(marks[0]) + ", " +
                   std::to_string(marks[1]));
    }

    // Tip down with rising pressure; the tip is bit 0 with the identity map.
    const size_t beforePress = session.count();
    pen.play("touch down\npressure 40000 20\nhold 50", "pressed");
    // The wacom driver scales the pen's 0..65535 onto its own axis.
    const int64_t pressed = int64_t{40000} * stylus.maximum[2] / 65535;
    expect(
        session.pollUntil([&](const Packet& p) { return near(p.pkNormalPressure, pressed, 64); }),
        "pressure reaches 40000 of the pen's 65535");
    expect(session.newest().pkButtons == 1, "the tip is down: " + describe(session.newest()));
    uint32_t lastPressure = 0;
    bool rising = true;
    for (size_t i = beforePress; i < session.count(); ++i) {
        rising = rising && session.seen()[i].pkNormalPressure >= lastPressure;
        lastPressure = session.seen()[i].pkNormalPressure;
    }
    expect(rising, "the pressure rises packet by packet");

    // Tilt toward the top right: azimuth 45°, altitude about 76°. In two steps: the wacom
    // driver drops changes of 2 units or less ("Wacom Sample and Suppress").
    pen.play("tilt 10 -10 2\nhold 50", "tilted");
    // (About: 10 units at 57 a radian are 10.05°, which gives 759.)
    expect(session.pollUntil([&](const Packet& p) {
        return p.pkOrientation.orAzimuth == 450 && near(p.pkOrientation.orAltitude, 760, 5);
    }),
           "tilt (10, -10) gives azimuth 450, altitude 760:" + recent(session.seen()));

    // The barrel switch is the second button.
    pen.play("barrel down\nhold 50", "barrel");
    expect(session.pollUntil([&](const Packet& p) { return p.pkButtons == 3; }),
           "tip and barrel down: " + describe(session.newest()));

    // Leaving: the last packet has no button and no pressure, and nothing follows it.
    pen.play("leave\nhold 50", "left");
    expect(session.pollUntil(
               [&](const Packet& p) { return p.pkNormalPressure == 0 && p.pkButtons == 0; }),
           "leaving ends with no pressure and no button: " + describe(session.newest()));
    expect(session.drainFor(200).empty(), "nothing after the pen left");

    // The eraser's button map changed before it comes in: its tip is logical button 3.
    run("xinput set-button-map '" + eraserName + "' 3 1 2");
    pen.play("tool eraser\nmove 9000 9000 3\ntouch down\npressure 20000 5\nhold 50", "erasing");
    expect(session.pollUntil([&](const Packet& p) {
        return p.pkCursor == 2 && p.pkNormalPressure > 0 && p.pkButtons != 0;
    }),
           "the eraser presses: " + describe(session.newest()));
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
    expect(session.pollUntil([&](const Packet& p) {
        return p.pkCursor == 2 && p.pkNormalPressure == 0 && p.pkButtons == 0;
    }),
           "the disabled eraser leaves:" + recent(session.seen()));
    // While one of its tools is disabled the wacom driver reads nothing from the tablet
    // (its tools share one device), so only this can be checked then:
    pen.play("move 9500 9500 3\nhold 50", "disabledEraserMoves");
    for (const Packet& packet : session.drainFor(200)) {
        expect(packet.pkCursor != 2, "no packet from the disabled eraser: " + describe(packet));
    }
    // Enabled again, the stylus goes on, and the eraser comes back as the same cursor.
    run("xinput enable '" + eraserName + "'");
    pen.play("tool pen\nmove 3000 3000 3\nhold 50", "backToTheTip");
    expect(session.pollUntil([&](const Packet& p) { return p.pkCursor == 1 && p.pkX == 3000; }),
           "the stylus goes on:" + recent(session.seen()));
    pen.play("tool eraser\nmove 4000 4000 3\nhold 50", "backToTheEraser");
    expect(session.pollUntil([&](const Packet& p) { return p.pkCursor == 2 && p.pkX == 4000; }),
           "the eraser comes back as cursor 2:" + recent(session.seen()));

    // The X server ends mid-session: no packet ever again, and no new context.
    run(std::string("'") + argv[3] + "' stop '" + argv[4] + "' >/dev/null");
    pen.stop();
    expect(session.drainFor(300).empty(), "no packets once the server is gone");
    Packet buffer[4];
    expect(driver.packetsGet(context, 4, buffer) == 0, "WTPacketsGet gives 0");
    expect(driver.close(context) == 1, "WTClose closes it");
    expect(driver.info(0, 0, nullptr) == 0, "the probe finds nothing");
    expect(driver.open(desktop, &record, 1) == nullptr, "WTOpenA fails cleanly");
    return failures == 0 ? 0 : 1;
}
