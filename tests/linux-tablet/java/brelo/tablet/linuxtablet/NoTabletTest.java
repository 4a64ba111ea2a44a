package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * Where there is no tablet to find (no X display at all, or an X server with no pen tablet),
 * a program learns it from the API alone: nothing is printed on its behalf.
 */
@Timeout(value = 240, unit = TimeUnit.SECONDS)
class NoTabletTest {
    @RegisterExtension final TestRun run = new TestRun();

    enum Place {
        NO_DISPLAY,
        XVFB
    }

    @ParameterizedTest(name = "{0}")
    @EnumSource(Place.class)
    void noTabletNoContextAndNothingPrinted(Place desktop) throws Exception {
        Map<String, String> environment = Map.of();
        if (desktop == Place.XVFB) {
            Xvfb xvfb = run.stopAfterwards(Xvfb.start(run.folder()));
            environment = Map.of("DISPLAY", xvfb.display());
            // A display that answers, and has no device with a pressure axis.
            String devices = Command.run(xvfb.display(), run.folder().resolve("xinput.stderr"),
                    List.of("xinput", "list", "--long"));
            assertFalse(devices.contains("Abs Pressure"), "Xvfb's devices:\n" + devices);
        }
        TabletJvm tablet = run.stopAfterwards(new TabletJvm(run.folder(), environment));
        assertFalse(tablet.available(), "tabletAvailable");
        assertEquals("threw brelo.tablet.ScribixException: Could not initialize tablet.", tablet.initialize());
        tablet.quitCleanly();
    }
}
