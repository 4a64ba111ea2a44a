// The built X Input driver against a real X server with a pen tablet: Xorg with the wacom
// input driver on the virtual pen (tests/virtual-pen). The check opens a context the way
// the library does, plays the pen a segment at a time and polls the driver until each
// segment's end state shows (tests/support/pen_segment.h). Expected values come from what
// the pen sent and what the X server itself reports on a connection of the check's own
// (the valuator ranges, and where it put the stylus's tip down and up), never from the
// driver's code.
// Usage: xinput_pen_check <libscribix-wintab32.so> <virtual-pen> <pen-tablet-x> <workdir>
// with DISPLAY, PEN_TABLET_DEVICE, PEN_TABLET_STYLUS and PEN_TABLET_ERASER set (the
// env file pen-tablet-x writes).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check_report.h"
#include "pen_check_support.h"
#include "pen_program.h"
#include "wintab.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <libscribix-wintab32.so> <virtual-pen> <pen-tablet-x> <workdir>\n",
                     argv[0]);
        return 2;
    }
    const Driver driver = loadDriver(argv[1]);
    const std::string stylusName = environment("PEN_TABLET_STYLUS");
    const std::string eraserName = environment("PEN_TABLET_ERASER");
    const ServerFacts stylus = askServer(stylusName.c_str());
    const int32_t maxY = stylus.maximum[1];

    LOGCONTEXTA defaults{};
    LOGCONTEXTA record{};
    HCTX context = openAsTheLibraryDoes(driver, stylus, defaults, record);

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
    expect(pressureRises(session.since(beforePress)), "the pressure rises packet by packet");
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
    expect(session.drainReads(100).empty(), "nothing after the pen left");

    // The eraser's button map changed before it comes in: its tip is logical button 3.
    run("xinput set-button-map '" + eraserName + "' 3 1 2");
    settle(pen, session, "erasing",
           {"tool eraser", "move 9000 9000 3", "touch down", "pressure 20000 5", "hold 50"},
           [](const Packet& p) {
               return p.pkCursor == 2 && p.pkNormalPressure > 0 && p.pkButtons != 0;
           });
    expect(session.newest().pkButtons == 1u << 2, "through the map: " + describe(session.newest()));
    expect(session.newest().pkOrientation.orAltitude < 0, "the eraser's altitude is negative");
    expectTheEraserMapped312(driver);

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

    // The X server ends mid-session.
    expectTheServerToEnd(driver, session, pen, context, record, argv[3], argv[4]);
    return checkFailures == 0 ? 0 : 1;
}
