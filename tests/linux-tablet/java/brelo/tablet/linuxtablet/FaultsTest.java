package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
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
 * What goes wrong on a desktop while a program reads the pen: the X server ends (on either
 * chain), a tool is disabled (on Xorg, whose wacom driver has both tools on one device).
 * Each test has an X server of its own.
 */
@Timeout(value = 240, unit = TimeUnit.SECONDS)
class FaultsTest {
    private static final String REFUSED = "threw brelo.tablet.ScribixException: Could not initialize tablet.";

    @RegisterExtension final TestRun run = new TestRun();

    @ParameterizedTest(name = "{0}")
    @EnumSource(Chain.class)
    void theXServerEndingMidSessionLeavesTheJvmRunningWithoutATablet(Chain chain) throws Exception {
        TabletSession session = TabletSession.start(run, chain);
        session.segment("pressing", new PenAt(Tool.STYLUS, 5000, 5000, 30000),
                "tool pen", "move 5000 5000 3", "touch down", "pressure 30000 5", "hold 50");

        session.desktop.endXServer();
        // What was on its way as the server went may still come; then nothing, ever.
        session.settle("as the X server ends");
        TabletJvm tablet = session.tablet;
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
     * disabled, nothing at all may come. Enabled again, the other tool goes on and the
     * disabled one comes back under its own cursor number.
     */
    @ParameterizedTest(name = "the {0} disabled while it presses")
    @EnumSource(Tool.class)
    void aToolDisabledMidSessionStopsReportingAndComesBack(Tool disabled) throws Exception {
        TabletSession session = TabletSession.start(run, Chain.XORG);
        Desktop server = session.desktop;
        String device = server.deviceName(disabled);
        session.segment("pressing", new PenAt(disabled, 7000, 6000, 25000),
                "tool " + disabled.penName, "move 7000 6000 3", "touch down", "pressure 25000 5", "hold 50");

        server.xinput("disable", device);
        assertTrue(server.xinput("list-props", device).matches("(?s).*Device Enabled \\(\\d+\\):\\s*0\\R.*"),
                device + " is disabled");
        // It stops as a tool that leaves does: a last report in its place with no pressure.
        session.segment("disabled", new PenAt(disabled, 7000, 6000, 0));
        // Nothing from it, and as xf86-input-wacom reads nothing of the tablet meanwhile,
        // nothing from the other tool either.
        assertEquals(List.of(), session.settle("moving while disabled", "move 7500 6500 3", "pressure 20000 3",
                "hold 50"), "reports while the " + disabled + " is disabled");

        server.xinput("enable", device);
        Tool other = disabled.other();
        session.segment("the other tool goes on", new PenAt(other, 3000, 3000, 0),
                "tool " + other.penName, "move 3000 3000 3", "hold 50");
        session.segment("the disabled tool is back", new PenAt(disabled, 4000, 4000, 15000),
                "tool " + disabled.penName, "move 4000 4000 3", "touch down", "pressure 15000 4", "hold 50");
        session.tablet.quitCleanly();
    }
}
