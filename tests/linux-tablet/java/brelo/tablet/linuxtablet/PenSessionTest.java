package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.linuxtablet.PenFacts.PenAt;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * A pen session end to end, on Xorg's wacom driver and on Xwayland alike: the virtual pen,
 * read by a JVM through the Linux jar's own loader and the X Input driver in it, one segment
 * at a time ({@link TabletSession}).
 */
@Timeout(value = 240, unit = TimeUnit.SECONDS)
class PenSessionTest {
    @RegisterExtension final TestRun run = new TestRun();

    @ParameterizedTest(name = "{0}")
    @EnumSource(Chain.class)
    void theScriptedSegmentsReachTheProgram(Chain chain) throws Exception {
        TabletSession session = TabletSession.start(run, chain);
        DeviceFacts stylus = session.facts.of(Tool.STYLUS);

        // The tip down with a light pressure: on Xorg below the wacom driver's threshold, so
        // the tip is up for X; on Xwayland the compositor has put it down. Either way the
        // pressure counts from the axis minimum, never below it.
        session.segment("the tip down lightly", new PenAt(Tool.STYLUS, 6000, 4500, 400),
                "tool pen", "move 6000 4500 4", "touch down", "pressure 400 2", "hold 50");
        List<Report> pressing = session.segment("rising pressure", new PenAt(Tool.STYLUS, 6000, 4500, 40000),
                "pressure 40000 20", "hold 50");
        for (int i = 1; i < pressing.size(); i++) {
            assertTrue(stylus.rawPressure(pressing.get(i)) >= stylus.rawPressure(pressing.get(i - 1)),
                    "the pressure rises report by report: " + pressing.get(i - 1) + ", then " + pressing.get(i));
        }

        // The barrel switch is not the tip: the pressure still counts from the press mark.
        session.segment("barrel held", new PenAt(Tool.STYLUS, 6000, 4500, 30000),
                "barrel down", "pressure 30000 5", "hold 50");
        // Nor when the tip is up: a light touch below the press mark, counted from the
        // axis minimum.
        session.segment("hovering, barrel held", new PenAt(Tool.STYLUS, 12000, 9000, 200),
                "pressure 200 8", "touch up", "move 12000 9000 4", "hold 50");
        // Leaving: the last report has no pressure, and nothing comes after it.
        session.segment("out of proximity", new PenAt(Tool.STYLUS, 12000, 9000, 0), "leave", "hold 50");
        assertEquals(Optional.empty(), session.tablet.read(), "readPacket after the pen left");

        // The eraser's tip becomes logical button 3 before the eraser comes in: its tip sets
        // another bit than the stylus's, and the pressure rule must follow it.
        Desktop desktop = session.desktop;
        desktop.xinput("set-button-map", desktop.deviceName(Tool.ERASER), "3", "1", "2");
        assertEquals(List.of(3, 1, 2), desktop.facts(Tool.ERASER).buttonMap().subList(0, 3),
                "the eraser's button map, as the X server reports it");
        session.segment("eraser down", new PenAt(Tool.ERASER, 9000, 9000, 20000),
                "tool eraser", "move 9000 9000 4", "touch down", "pressure 20000 5", "hold 50");
        // Hovering, leaning toward the bottom left, more left than down. Tilt (-15, 10) is
        // (-15.08°, 10.05°): the axis leans right by tan(-15.08°) = -0.2694 and up by
        // -tan(10.05°) = -0.1773, so 180° + atan(0.2694 / 0.1773) = 236.7° clockwise from
        // the top, and atan(1 / 0.3225) = 72.1° above the tablet; below it, for the eraser.
        session.segment("eraser hovering, leaning", new PenAt(Tool.ERASER, 10000, 8000, 0).leaning(2367, -721),
                "pressure 0 5", "touch up", "tilt -15 10 2", "move 10000 8000 3", "hold 50");
        // Back to the tip, leaning toward the top right, a little more right than up. Tilt
        // (20, -8) is (20.10°, -8.04°): right tan(20.10°) = 0.3660, up tan(8.04°) = 0.1413,
        // so 90° - atan(0.1413 / 0.3660) = 68.9° from the top and atan(1 / 0.3923) = 68.6°
        // above the tablet.
        session.segment("back to the tip", new PenAt(Tool.STYLUS, 3000, 3000, 30000).leaning(689, 686),
                "tool pen", "tilt 20 -8 2", "move 3000 3000 3", "touch down", "pressure 30000 6", "hold 50");

        assertEquals("closed", session.tablet.ask("close"));
        session.tablet.quitCleanly();
    }
}
