package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.linuxtablet.PenFacts.PenAt;
import java.io.IOException;
import java.util.Optional;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * What goes wrong on a desktop while a program reads the pen: the X server ends, a tool is
 * disabled. Each test has an X server of its own.
 */
@Timeout(value = 60, unit = TimeUnit.SECONDS)
class FaultsTest {
    private static final String REFUSED = "threw brelo.tablet.ScribixException: Could not initialize tablet.";

    @RegisterExtension final TestRun run = new TestRun();

    private PenTabletX server;
    private PenFacts facts;
    private VirtualPen pen;
    private TabletJvm tablet;

    private void startSession() throws IOException, InterruptedException {
        server = run.stopAfterwards(PenTabletX.start(run.folder()));
        facts = PenFacts.read(server);
        tablet = run.stopAfterwards(new TabletJvm(run.folder(), server.display()));
        assertEquals("initialized", tablet.initialize());
        pen = run.stopAfterwards(new VirtualPen(server, run.folder()));
    }

    /** Plays {@code penCommands} (if any) and reads until the report shows {@code end}. */
    private void reach(String label, PenAt end, String... penCommands) throws IOException, InterruptedException {
        // Read while the pen plays, as a program polls while the user draws.
        if (penCommands.length > 0) {
            pen.send(label, penCommands);
        }
        for (Report report : tablet.readUntil(report -> facts.shows(report, end))) {
            facts.assertPlausible(report, label);
        }
        if (penCommands.length > 0) {
            pen.awaitPlayed(label);
        }
        Report newest = tablet.newest().orElseThrow(() -> new AssertionError(label + ": no report at all"));
        facts.assertShows(newest, end, label + "; the last reports:" + tablet.recent() + "\n");
    }

    @Test
    void theXServerEndingMidSessionLeavesTheJvmRunningWithoutATablet() throws Exception {
        startSession();
        reach("pressing", new PenAt(Tool.STYLUS, 5000, 5000, 30000),
                "tool pen", "move 5000 5000 3", "touch down", "pressure 30000 5", "hold 50");

        server.stop();
        // What was on its way as the server went may still come; then nothing, ever.
        for (Report report : tablet.readUntilQuiet()) {
            facts.assertPlausible(report, "as the X server ends");
        }
        for (int i = 0; i < 50; i++) {
            assertEquals(Optional.empty(), tablet.read(), "readPacket once the X server is gone");
            Thread.sleep(2);
        }
        assertFalse(tablet.available(), "tabletAvailable once the X server is gone");
        assertEquals(REFUSED, tablet.initialize(), "a new initializeTablet");
        assertEquals("closed", tablet.ask("close"));
        tablet.quitCleanly();
    }

    /**
     * With xf86-input-wacom, whose stylus and eraser share one device, disabling either
     * tool stops the X server reading the tablet until it is enabled again; so while it is
     * disabled, only the disabled tool's silence can be seen. Enabled again, the other tool
     * goes on and the disabled one comes back under its own cursor number.
     */
    @ParameterizedTest(name = "the {0} disabled while it presses")
    @EnumSource(Tool.class)
    void aToolDisabledMidSessionStopsReportingAndComesBack(Tool disabled) throws Exception {
        startSession();
        String device = server.deviceName(disabled);
        reach("pressing", new PenAt(disabled, 7000, 6000, 25000),
                "tool " + disabled.penName, "move 7000 6000 3", "touch down", "pressure 25000 5", "hold 50");

        server.xinput("disable", device);
        assertTrue(server.xinput("list-props", device).matches("(?s).*Device Enabled \\(\\d+\\):\\s*0\\R.*"),
                device + " is disabled");
        // It stops as a tool that leaves does: a last report in its place with no pressure.
        reach("disabled", new PenAt(disabled, 7000, 6000, 0));
        pen.play("moving while disabled", "move 7500 6500 3", "pressure 20000 3", "hold 50");
        for (Report report : tablet.readUntilQuiet()) {
            facts.assertPlausible(report, "while disabled");
            assertNotEquals(disabled.cursor, report.cursor(), "a report from the disabled " + disabled + ": " + report);
        }

        server.xinput("enable", device);
        Tool other = disabled.other();
        reach("the other tool goes on", new PenAt(other, 3000, 3000, 0),
                "tool " + other.penName, "move 3000 3000 3", "hold 50");
        reach("the disabled tool is back", new PenAt(disabled, 4000, 4000, 15000),
                "tool " + disabled.penName, "move 4000 4000 3", "touch down", "pressure 15000 4", "hold 50");
        tablet.quitCleanly();
    }
}
