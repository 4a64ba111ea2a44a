// The built X Input driver on Xwayland: our own small compositor (wayland-pen) with a
// rootless Xwayland on it and one X window, the pen played through the virtual pen
// (tests/virtual-pen/pen-tablet-xwayland). The check opens a context the way the library
// does, plays the pen a segment at a time and polls the driver until each segment's end
// state shows (tests/support/pen_segment.h). Expected values come from what the compositor
// was told (the pen's place on the screen: its whole tablet lies on the whole screen, and
// the window's place) and what the X server reports (the valuator ranges, the devices,
// where it put the stylus's tip down), never from the driver's code.
// Usage: xinput_xwayland_check <libscribix-wintab32.so> <virtual-pen> <pen-tablet-xwayland> <workdir>
// with the env file of pen-tablet-xwayland in the environment.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "check_report.h"
#include "pen_check_support.h"
#include "pen_program.h"
#include "pen_tablet_units.h"
#include "wintab.h"

namespace {

int environmentNumber(const char* name) {
    return static_cast<int>(std::strtol(environment(name), nullptr, 0));
}

// A place of the pen: in the pen's tablet units, and where the compositor puts it on the
// screen (units × the screen's size / the tablet's range).
struct Place {
    int32_t unitsX;
    int32_t unitsY;
    double x;
    double y;
};

// Where a packet lands on the screen by the default context's formulas.
struct ScreenPoint {
    double x;
    double y;
};

class Screen {
public:
    Screen(const ServerFacts& stylus, const LOGCONTEXTA& context)
        : width_(stylus.screenWidth), height_(stylus.screenHeight), context_(context) {}

    // The tablet place nearest the screen's pixel (x, y), and where it really lands.
    Place at(int32_t x, int32_t y) const {
        const int32_t unitsX = x * pen_tablet::kMaxX / width_;
        const int32_t unitsY = y * pen_tablet::kMaxY / height_;
        return Place{unitsX, unitsY, static_cast<double>(unitsX) * width_ / pen_tablet::kMaxX,
                     static_cast<double>(unitsY) * height_ / pen_tablet::kMaxY};
    }

    //   screen x = x × lcSysExtX / lcOutExtX
    //   screen y = (lcOutExtY − 1 − y) × lcSysExtY / lcOutExtY
    ScreenPoint of(const Packet& packet) const {
        return ScreenPoint{
            static_cast<double>(packet.pkX) * context_.lcSysExtX / context_.lcOutExtX,
            static_cast<double>(int64_t{context_.lcOutExtY} - 1 - packet.pkY) * context_.lcSysExtY /
                context_.lcOutExtY};
    }

    // Within a pixel of the place.
    bool landsAt(const Packet& packet, const Place& place) const {
        const ScreenPoint point = of(packet);
        return std::fabs(point.x - place.x) < 1 && std::fabs(point.y - place.y) < 1;
    }

    std::string describe(const Packet& packet) const {
        const ScreenPoint point = of(packet);
        char text[80];
        std::snprintf(text, sizeof text, " (on the screen at %.3f, %.3f)", point.x, point.y);
        return ::describe(packet) + text;
    }

private:
    int32_t width_;
    int32_t height_;
    LOGCONTEXTA context_;
};

std::string move(const Place& place, int steps) {
    return "move " + std::to_string(place.unitsX) + " " + std::to_string(place.unitsY) + " " +
           std::to_string(steps);
}

std::string where(const Place& place) {
    char text[60];
    std::snprintf(text, sizeof text, "%.3f, %.3f", place.x, place.y);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: %s <libscribix-wintab32.so> <virtual-pen> <pen-tablet-xwayland> <workdir>\n",
                     argv[0]);
        return 2;
    }
    const Driver driver = loadDriver(argv[1]);
    const std::string eraserName = environment("PEN_TABLET_ERASER");
    const ServerFacts stylus = askServer(environment("PEN_TABLET_STYLUS"));
    const ServerFacts eraser = askServer(eraserName.c_str());
    askServer(environment("PEN_TABLET_CURSOR"));  // the seat's puck is there too
    const int windowX = environmentNumber("PEN_WINDOW_X");
    const int windowY = environmentNumber("PEN_WINDOW_Y");
    const int windowHeight = environmentNumber("PEN_WINDOW_HEIGHT");

    LOGCONTEXTA defaults{};
    LOGCONTEXTA record{};
    HCTX context = openAsTheLibraryDoes(driver, stylus, defaults, record);
    const Screen screen(stylus, defaults);

    // One seat, one tablet: its puck is cursor 0, its stylus 1 and its eraser 2, and
    // there is no second tablet.
    for (const uint32_t cursor : {0u, 1u, 2u}) {
        expect(driver.info(WTI_CURSORS + cursor, CSR_NPBUTTON, nullptr) == 1,
               "cursor " + std::to_string(cursor) + " answers");
    }
    expect(driver.info(WTI_CURSORS + 4, CSR_NPBUTTON, nullptr) == 0, "there is no second tablet");
    // The compositor decides the tip: both marks are the pressure axis's minimum.
    uint32_t pressMark = 0;  // the stylus's
    for (const auto& [cursor, tool] : {std::pair{1u, &stylus}, std::pair{2u, &eraser}}) {
        uint32_t marks[2] = {0xEEEEEEEE, 0xEEEEEEEE};
        const uint32_t bytes = driver.info(WTI_CURSORS + cursor, CSR_NPBTNMARKS, marks);
        const auto minimum = static_cast<uint32_t>(tool->minimum[2]);
        expect(bytes == 8 && marks[0] == minimum && marks[1] == minimum,
               "cursor " + std::to_string(cursor) + "'s press marks are {" +
                   std::to_string(marks[0]) + ", " + std::to_string(marks[1]) + "} (" +
                   std::to_string(bytes) + " bytes), not the axis minimum " +
                   std::to_string(minimum) + " twice");
        if (cursor == 1) {
            pressMark = marks[1];
        }
    }

    TipWatch tip(stylus);
    Session session(driver, context);
    PenProgram pen(argv[2], environment("PEN_TABLET_DEVICE"), "FAILED");
    const auto settleOn = [&](const std::string& label, const std::vector<std::string>& commands,
                              const std::function<bool(const Packet&)>& endState) {
        settle(pen, session, label, commands, endState);
    };
    const auto expectNewest = [&](bool holds, const std::string& what) {
        expect(holds, what + ": " + screen.describe(session.newest()));
    };

    const Place inside = screen.at(windowX + 64, windowY + 48);
    const Place further = screen.at(windowX + 161, windowY + 121);
    const Place beside = screen.at(windowX - 128, windowY - 64);
    // Left of the window, as is the way between them.
    const Place besideToo = screen.at(windowX - 64, windowY + windowHeight + 32);

    // Hovering over the window: where the pen is on the screen, no pressure, no button.
    settleOn("hover", {"frame-ms 10", "tool pen", move(inside, 4), "hold 50"},
             [&](const Packet& p) { return p.pkCursor == 1 && screen.landsAt(p, inside); });
    expectNewest(session.newest().pkButtons == 0 && session.newest().pkNormalPressure == 0 &&
                     session.newest().pkOrientation.orAltitude == 900,
                 "hovering upright");
    tip.changes();

    // A light touch: the compositor puts the tip down at a pressure far below the wacom
    // driver's marks. The press mark must lie at or below where the X server put it down.
    const size_t beforeTouch = session.count();
    settleOn("light touch", {"pressure 300", "touch down", "hold 50"},
             [](const Packet& p) { return p.pkButtons == 1 && p.pkNormalPressure == 300; });
    const std::vector<TipChange> down = tip.changes();
    if (down.empty() || !down.front().down) {
        expect(false, "the X server put the stylus's tip down once");
    } else {
        expect(pressMark <= static_cast<uint32_t>(down.front().pressure),
               "the press mark " + std::to_string(pressMark) +
                   " lies at or below where the X server put the tip down: " +
                   std::to_string(down.front().pressure));
    }
    // Pressing harder and drawing: the pressure rises, and over the press mark it is what
    // the pen pressed; the library's pressure is never below 0 while the tip is down.
    const size_t beforePress = session.count();
    settleOn("pressing", {"pressure 20000 10", "hold 50"},
             [](const Packet& p) { return p.pkButtons == 1 && p.pkNormalPressure == 20000; });
    settleOn("stroke", {move(further, 8), "hold 50"},
             [&](const Packet& p) { return p.pkButtons == 1 && screen.landsAt(p, further); });
    expect(pressureRises(session.since(beforePress)), "the pressure rises packet by packet");
    for (const Packet& packet : session.since(beforeTouch)) {
        // The library's rule: the pressure over the press mark while the tip is down.
        expect(
            (packet.pkButtons & 1) == 0 ||
                static_cast<int32_t>(packet.pkNormalPressure - pressMark) >= 0,
            "the pressure is below the press mark with the tip down: " + screen.describe(packet));
    }
    expectNewest(static_cast<int32_t>(session.newest().pkNormalPressure - pressMark) ==
                     20000 - stylus.minimum[2],
                 "the pressure over the press mark is what the pen pressed");

    // Tilt toward the top right, as on Xorg: azimuth 45°, altitude about 76° (10 units at
    // 57 a radian are 10.05°, which gives 759).
    settleOn("tilted", {"tilt 10 -10 2", "hold 50"}, [](const Packet& p) {
        return p.pkOrientation.orAzimuth == 450 && near(p.pkOrientation.orAltitude, 760, 5);
    });
    settleOn("barrel", {"barrel down", "hold 50"},
             [](const Packet& p) { return p.pkButtons == 3; });

    // Out of proximity with the tip down: the compositor lifts the tip and the barrel, and
    // one last motion with no pressure is all that says the pen left. No packet follows.
    settleOn("leave", {"leave", "hold 50"}, [](const Packet& p) {
        return p.pkCursor == 1 && p.pkButtons == 0 && p.pkNormalPressure == 0;
    });
    expectNewest(screen.landsAt(session.newest(), further),
                 "the pen left where it was, " + where(further));
    expect(session.drainReads(100).empty(), "nothing after the pen left");
    tip.changes();

    // Back over the window, then off it: the same last motion where it was over the window,
    // and while it is over no X window, nothing at all, whatever it does.
    settleOn(
        "back", {"tool pen", move(inside, 3), "pressure 8000", "hold 50"},
        [&](const Packet& p) { return p.pkNormalPressure == 8000 && screen.landsAt(p, inside); });
    settleOn("off the window", {move(beside, 1), "hold 50"},
             [](const Packet& p) { return p.pkNormalPressure == 0; });
    expectNewest(screen.landsAt(session.newest(), inside) && session.newest().pkButtons == 0,
                 "the pen went off the window at " + where(inside));
    const size_t beforeBeside = session.count();
    settleOn("beside the window",
             {move(besideToo, 3), "touch down", "pressure 20000 3", "touch up", "tilt -30 30",
              "hold 100"},
             [](const Packet&) { return true; });
    for (const Packet& packet : session.since(beforeBeside)) {
        expect(false, "a packet while the pen was over no X window: " + screen.describe(packet));
    }

    // The eraser's button map changed before it comes in: its tip is logical button 3.
    run("xinput set-button-map '" + eraserName + "' 3 1 2 2>/dev/null");
    settleOn(
        "erasing",
        {"tilt 0 0", "tool eraser", move(inside, 3), "touch down", "pressure 20000 5", "hold 50"},
        [](const Packet& p) { return p.pkCursor == 2 && p.pkNormalPressure == 20000; });
    expectNewest(session.newest().pkButtons == 1u << 2, "the eraser's tip through its map");
    expectNewest(session.newest().pkOrientation.orAltitude < 0,
                 "the eraser's altitude is negative");
    expectNewest(screen.landsAt(session.newest(), inside), "the eraser is at " + where(inside));
    expectTheEraserMapped312(driver);
    settleOn("eraser leaves", {"leave", "hold 50"}, [](const Packet& p) {
        return p.pkCursor == 2 && p.pkButtons == 0 && p.pkNormalPressure == 0;
    });
    expect(session.drainReads(100).empty(), "nothing after the eraser left");

    // Xwayland ends mid-session.
    expectTheServerToEnd(driver, session, pen, context, record, argv[3], argv[4]);
    return checkFailures == 0 ? 0 : 1;
}
