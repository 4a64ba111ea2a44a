package brelo.tablet.internal.stream;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.internal.stream.VirtualDesktop.Monitor;
import java.awt.Point;
import java.awt.geom.Point2D;
import java.awt.geom.Rectangle2D;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The library's reading of the JVM's screens against the JDK's layout as the tests' world
 * has it (VirtualDesktop): device pixels and back, and where the pen is when MouseInfo
 * answers a pixel, found by trying every device pixel.
 */
class AwtScreensTest {
    static Stream<Arguments> monitorsAndScales() {
        return Stream.of(VirtualDesktop.Awt.WINDOWS, VirtualDesktop.Awt.X11).flatMap(awt ->
                (awt == VirtualDesktop.Awt.WINDOWS ? Stream.of(1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0) : Stream.of(1.0, 2.0))
                        .map(scale -> Arguments.of(awt, scale)));
    }

    static AwtScreens.Screen screenOf(VirtualDesktop desktop, Monitor monitor) {
        return new AwtScreens.Screen(desktop.awtBounds(monitor), monitor.scale(), monitor.scale());
    }

    @ParameterizedTest(name = "{0} at {1}")
    @MethodSource("monitorsAndScales")
    void thePointersCentreIsTheMiddleOfThePlacesThatAnswerSo(VirtualDesktop.Awt awt, double scale) {
        Monitor monitor = VirtualDesktop.monitor(1920, 1200, 2880, 1800, scale);
        VirtualDesktop desktop = new VirtualDesktop("one monitor", awt, List.of(monitor));
        AwtScreens rules = AwtScreens.valueOf(awt.name());
        AwtScreens.Screen screen = screenOf(desktop, monitor);
        // Each device pixel holds the pen from p to p + 1: the places of an answer run from
        // its first pixel's start to its last pixel's end, in AWT's coordinates.
        Map<Integer, double[]> places = new TreeMap<>();
        for (int p = monitor.x(); p < monitor.x() + 600; p++) {
            int answer = desktop.mouseInfo(new Point(p, monitor.y())).x;
            double from = desktop.awtOf(p, monitor.y()).x;
            double to = desktop.awtOf(p + 1 - 1e-9, monitor.y()).x;
            places.merge(answer, new double[] {from, to}, (a, b) -> new double[] {Math.min(a[0], b[0]), Math.max(a[1], b[1])});
        }
        places.remove(((TreeMap<Integer, double[]>) places).lastKey());   // cut short by the loop's end
        places.forEach((answer, range) -> assertEquals((range[0] + range[1]) / 2,
                rules.pointerCentre(screen, answer, screen.bounds().y).x, 1e-6, "the answer " + answer));
    }

    @Test
    void screensGoToDevicePixelsAndBackByTheirOwnScale() {
        for (VirtualDesktop desktop : List.of(DesktopTours.LAPTOP_LEFT, DesktopTours.LAPTOP_ABOVE,
                DesktopTours.THREE_SCREENS, DesktopTours.TWO_HEIGHTS_X11_SCALED)) {
            AwtScreens rules = AwtScreens.valueOf(desktop.awt().name());
            for (Monitor monitor : desktop.monitors()) {
                AwtScreens.Screen screen = screenOf(desktop, monitor);
                Rectangle2D device = rules.deviceBounds(screen);
                String where = desktop + ", " + monitor;
                assertEquals(monitor.x(), device.getX(), 1e-9, where);
                assertEquals(monitor.y(), device.getY(), 1e-9, where);
                assertEquals(monitor.width(), device.getWidth(), monitor.scale() / 2, where);
                assertEquals(monitor.height(), device.getHeight(), monitor.scale() / 2, where);
                Point2D.Double inside = new Point2D.Double(monitor.x() + 0.3 * monitor.width(),
                        monitor.y() + 0.6 * monitor.height());
                Point2D.Double awt = rules.fromDevice(screen, inside.x, inside.y);
                assertEquals(desktop.awtOf(inside.x, inside.y).x, awt.x, 1e-9, where);
                assertEquals(desktop.awtOf(inside.x, inside.y).y, awt.y, 1e-9, where);
                assertEquals(inside.x, rules.toDevice(screen, awt.x, awt.y).x, 1e-9, where);
                assertTrue(screen.holds(awt.x, awt.y), where);
            }
        }
    }

    @Test
    void theDesktopsExtentIsTheSameWhateverTheScalesSayOfIt() {
        // The laptop at 200 % or at 150 %: its bounds round differently, its pixels are the same.
        List<AwtScreens.Screen> at200 = PointerMappingTest.screensOf(DesktopTours.LAPTOP_LEFT);
        List<AwtScreens.Screen> at150 = List.of(new AwtScreens.Screen(new java.awt.Rectangle(0, 0, 1707, 1067), 1.5,
                1.5), at200.get(1));
        assertTrue(AwtScreens.WINDOWS.sameExtent(at200, at150));
        assertFalse(AwtScreens.WINDOWS.sameExtent(at200, at200.subList(0, 1)), "the monitor taken away");
    }

    @Test
    void aPlaceOnOneScreenIsTakenIntoAnothersUnitsThroughDevicePixels() {
        // A window on either screen of the laptop-left desktop that straddles onto the other:
        // where the pen is, in the units of the window's own screen.
        for (VirtualDesktop desktop : List.of(DesktopTours.LAPTOP_LEFT, DesktopTours.LAPTOP_ABOVE,
                DesktopTours.LAPTOP_150_RIGHT, DesktopTours.TWO_HEIGHTS_X11_SCALED)) {
            AwtScreens rules = AwtScreens.valueOf(desktop.awt().name());
            List<AwtScreens.Screen> screens = PointerMappingTest.screensOf(desktop);
            for (int window = 0; window < 2; window++) {
                Monitor windows = desktop.monitors().get(window);
                for (Monitor pen : desktop.monitors()) {
                    Point2D.Double device = new Point2D.Double(pen.x() + 0.37 * pen.width(), pen.y() + 0.81 * pen.height());
                    Point2D.Double place = desktop.awtOf(device.x, device.y);
                    Point2D.Double expected = desktop.awtOn(windows, device.x, device.y);
                    Point2D.Double onWindows = rules.placeOn(screens.get(window), place.x, place.y, screens);
                    String where = desktop + ": the pen on " + pen + ", the window on " + windows;
                    assertEquals(expected.x, onWindows.x, 1e-9, where);
                    assertEquals(expected.y, onWindows.y, 1e-9, where);
                }
            }
        }
    }
}
