package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import brelo.tablet.linuxtablet.PenFacts.PenAt;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;

/**
 * What only a Wayland desktop does to a Java program: in rootless mode, as GNOME and KDE run
 * Xwayland, the pen reaches X only while it is over some X window. Over the desktop or a
 * native Wayland window, X gets nothing at all.
 */
@Timeout(value = 240, unit = TimeUnit.SECONDS)
class RootlessFocusTest {
    @RegisterExtension final TestRun run = new TestRun();

    @Test
    void thePenOverNoXWindowGivesNoReportAndNoFault() throws Exception {
        TabletSession session = TabletSession.start(run, Chain.XWAYLAND);
        // (400, 400) is pixel (17, 17), in the border the window leaves free.
        assertFalse(session.desktop.reaches(400, 400), "the pen at (400, 400) is beside the window");

        session.segment("hovering over the window, touching lightly", new PenAt(Tool.STYLUS, 6000, 4500, 300),
                "tool pen", "move 6000 4500 4", "pressure 300 2", "hold 50");
        // Off the window in one step: one last report in the last place over it, with no
        // pressure, so a program polling after it sees none.
        session.segment("off the window", new PenAt(Tool.STYLUS, 6000, 4500, 0), "move 400 400", "hold 50");
        assertEquals(List.of(),
                session.settle("beside every window", "move 600 500 3", "touch down", "pressure 30000 5", "hold 50",
                        "pressure 0 3", "touch up", "leave", "hold 50", "tool eraser", "move 500 600 3", "hold 50"),
                "reports while the pen is beside every window");
        assertEquals(Optional.empty(), session.tablet.read(), "readPacket beside every window");

        // Back over the window the pen goes on, and the eraser is the eraser.
        session.segment("the eraser back over the window", new PenAt(Tool.ERASER, 8000, 8000, 20000),
                "move 8000 8000 3", "touch down", "pressure 20000 4", "hold 50");
        session.tablet.quitCleanly();
    }
}
