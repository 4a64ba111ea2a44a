package brelo.tablet.fx;

import static org.junit.jupiter.api.Assertions.assertEquals;

import brelo.tablet.fx.MonitorMatch.Area;
import java.awt.geom.Point2D;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * AWT's screens matched with JavaFX's, monitor by monitor, and a place on each in the
 * other's coordinates, over desktops as each toolkit lays them out: on Windows AWT keeps
 * each monitor's device origin and JavaFX attaches each monitor to a neighbour's edge
 * (GlassScreen.cpp's anchoring, worked out by hand below); on GTK both scale origins.
 */
class MonitorMatchTest {
    /** One monitor: its device rectangle, and its screen as AWT and as JavaFX list it. */
    record Monitor(double deviceX, double deviceY, Area awt, Area fx) {}

    /** A desktop: its monitors, in AWT's order; JavaFX lists them in {@code fxOrder}. */
    record Desktop(String name, List<Monitor> monitors, List<Integer> fxOrder) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Area area(double x, double y, double width, double height, double scale) {
        return new Area(x, y, width, height, scale, scale);
    }

    static Stream<Desktop> desktops() {
        return Stream.of(
                // Windows. The monitor right of the laptop: JavaFX puts it at the laptop's
                // right edge in its own units, 1280; AWT at its device origin, 2560.
                new Desktop("Windows: laptop 2560×1600 at 200 % (primary), monitor 1920×1080 right of it", List.of(
                        new Monitor(0, 0, area(0, 0, 1280, 800, 2), area(0, 0, 1280, 800, 2)),
                        new Monitor(2560, 0, area(2560, 0, 1920, 1080, 1), area(1280, 0, 1920, 1080, 1))),
                        List.of(0, 1)),
                // The laptop above: anchored to the monitor's top edge around the middle of
                // their overlap, 960: x = 960 / 1 − (960 + 320) / 2 = 320.
                new Desktop("Windows: monitor 1920×1080 (primary), laptop 2560×1600 at 200 % above it", List.of(
                        new Monitor(-320, -1600, area(-320, -1600, 1280, 800, 2), area(320, -800, 1280, 800, 2)),
                        new Monitor(0, 0, area(0, 0, 1920, 1080, 1), area(0, 0, 1920, 1080, 1))),
                        List.of(1, 0)),
                new Desktop("Windows: monitor 1920×1080, laptop 3840×2160 at 200 % (primary), monitor 1280×1024",
                        List.of(new Monitor(-1920, 0, area(-1920, 0, 1920, 1080, 1), area(-1920, 0, 1920, 1080, 1)),
                                new Monitor(0, 0, area(0, 0, 1920, 1080, 2), area(0, 0, 1920, 1080, 2)),
                                new Monitor(3840, 0, area(3840, 0, 1280, 1024, 1), area(1920, 0, 1280, 1024, 1))),
                        List.of(1, 0, 2)),
                // Two laptops alike: told apart by where their origins lie.
                new Desktop("Windows: monitor 1920×1080 (primary), two laptops 2880×1620 at 150 % right of it",
                        List.of(new Monitor(0, 0, area(0, 0, 1920, 1080, 1), area(0, 0, 1920, 1080, 1)),
                                new Monitor(4800, 0, area(4800, 0, 1920, 1080, 1.5), area(3840, 0, 1920, 1080, 1.5)),
                                new Monitor(1920, 0, area(1920, 0, 1920, 1080, 1.5), area(1920, 0, 1920, 1080, 1.5))),
                        List.of(0, 2, 1)),
                new Desktop("Windows: laptop 1920×1200 at 125 % (primary), monitor 2560×1440 right of it", List.of(
                        new Monitor(0, 0, area(0, 0, 1536, 960, 1.25), area(0, 0, 1536, 960, 1.25)),
                        new Monitor(1920, 0, area(1920, 0, 2560, 1440, 1), area(1536, 0, 2560, 1440, 1))),
                        List.of(0, 1)),
                // GTK: JavaFX scaled alone (glass.gtk.uiScale=2), and both by GDK_SCALE=2.
                new Desktop("GTK, JavaFX at 200 % alone: 1024×768, and 1280×1024 right of it", List.of(
                        new Monitor(0, 0, area(0, 0, 1024, 768, 1), area(0, 0, 512, 384, 2)),
                        new Monitor(1024, 0, area(1024, 0, 1280, 1024, 1), area(512, 0, 640, 512, 2))),
                        List.of(0, 1)),
                new Desktop("GTK at 200 % (GDK_SCALE=2): 2048×1536, and 2560×2048 right of it", List.of(
                        new Monitor(0, 0, area(0, 0, 1024, 768, 2), area(0, 0, 1024, 768, 2)),
                        new Monitor(2048, 0, area(1024, 0, 1280, 1024, 2), area(1024, 0, 1280, 1024, 2))),
                        List.of(0, 1)),
                new Desktop("GTK: two monitors 1920×1080 side by side", List.of(
                        new Monitor(0, 0, area(0, 0, 1920, 1080, 1), area(0, 0, 1920, 1080, 1)),
                        new Monitor(1920, 0, area(1920, 0, 1920, 1080, 1), area(1920, 0, 1920, 1080, 1))),
                        List.of(1, 0)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("desktops")
    void aPlaceOnEachMonitorIsWhereJavaFxHasThatMonitorsPixel(Desktop desktop) {
        List<Area> awt = desktop.monitors().stream().map(Monitor::awt).toList();
        List<Area> fx = desktop.fxOrder().stream().map(i -> desktop.monitors().get(i).fx()).toList();
        int[] sameMonitor = MonitorMatch.sameMonitors(awt, fx);
        for (int i = 0; i < desktop.monitors().size(); i++) {
            Monitor monitor = desktop.monitors().get(i);
            assertEquals(desktop.fxOrder().indexOf(i), sameMonitor[i], "the JavaFX screen of monitor " + i);
            // A device pixel inside the monitor, in each toolkit's units of that monitor.
            double deviceX = monitor.deviceX() + 0.37 * monitor.awt().width() * monitor.awt().scaleX() + 0.25;
            double deviceY = monitor.deviceY() + 0.81 * monitor.awt().height() * monitor.awt().scaleY() + 0.75;
            double awtX = monitor.awt().x() + (deviceX - monitor.deviceX()) / monitor.awt().scaleX();
            double awtY = monitor.awt().y() + (deviceY - monitor.deviceY()) / monitor.awt().scaleY();
            Point2D.Double onFx = MonitorMatch.toFx(awt.get(i), fx.get(sameMonitor[i]), awtX, awtY);
            assertEquals(monitor.fx().x() + (deviceX - monitor.deviceX()) / monitor.fx().scaleX(), onFx.x, 1e-9,
                    "x on monitor " + i);
            assertEquals(monitor.fx().y() + (deviceY - monitor.deviceY()) / monitor.fx().scaleY(), onFx.y, 1e-9,
                    "y on monitor " + i);
        }
    }
}
