package brelo.tablet.internal.stream;

import java.awt.Point;
import java.awt.Rectangle;
import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.util.List;

/**
 * Monitors as a system lays them out in its device pixels, and what the JDK of that system
 * makes of them: each screen's bounds in AWT's coordinates, the pointer's answer, and where
 * a place in device pixels lies in AWT's coordinates. Written from the JDK's sources (JDK 16
 * and later), never from the library's code, so that the tests' truth is the JDK's:
 * <ul>
 *   <li>Windows (java.exe is per-monitor DPI aware): a screen's bounds keep the monitor's
 *       device origin and scale its size, {@code (left, top, round(w / s), round(h / s))}
 *       ({@code Win32GraphicsConfig.getBounds}); {@code MouseInfo} takes the cursor's device
 *       pixel, finds its monitor and maps it by that monitor's scale,
 *       {@code left + round((x − left) / s)} ({@code ScaleDownAbsX}), where {@code round} is
 *       AWT's {@code ClipRound}, {@code ceil(v − 0.5)}: a half rounds down. So a scaled
 *       screen left of or above another leaves a gap in AWT's coordinates.
 *   <li>X11: one integer scale for every screen, origins scaled too: bounds are the device
 *       rectangle over the scale, and {@code MouseInfo} divides the pointer's pixel by it
 *       ({@code XlibUtil.scaleDown}, integer division).
 * </ul>
 * Where the tablet maps to no monitor (the dead zone of screens of different sizes), the
 * system keeps the cursor on the nearest monitor, at its edge.
 *
 * @param name what the desktop is, for a test's name
 * @param awt how the JDK lays it out
 * @param monitors the monitors, the primary first
 */
record VirtualDesktop(String name, Awt awt, List<Monitor> monitors) {
    /** How the JDK of a system lays out its screens in AWT's coordinates. */
    enum Awt { WINDOWS, X11 }

    /** One monitor: its rectangle in device pixels and its scale (2 at 200 %). */
    record Monitor(int x, int y, int width, int height, double scale) {
        boolean holds(double deviceX, double deviceY) {
            return deviceX >= x && deviceY >= y && deviceX < x + width && deviceY < y + height;
        }

        Point2D.Double centre() {
            return new Point2D.Double(x + width / 2.0, y + height / 2.0);
        }
    }

    static Monitor monitor(int x, int y, int width, int height, double scale) {
        return new Monitor(x, y, width, height, scale);
    }

    /** One screen of 1024 by 768 at 100 %: the virtual pen's. */
    static VirtualDesktop oneScreen() {
        return new VirtualDesktop("one screen, 1024×768", Awt.X11, List.of(monitor(0, 0, 1024, 768, 1)));
    }

    VirtualDesktop {
        monitors = List.copyOf(monitors);
    }

    /** The rectangle around every monitor, in device pixels: where the tablet maps. */
    Rectangle deviceBounds() {
        Rectangle all = null;
        for (Monitor monitor : monitors) {
            Rectangle one = new Rectangle(monitor.x(), monitor.y(), monitor.width(), monitor.height());
            all = all == null ? one : all.union(one);
        }
        return all;
    }

    /**
     * The tablet (0..24000 by 0..18000, y upward) over the whole desktop, as a system
     * context maps it: tablet units to device pixels.
     */
    AffineTransform tabletOverTheDesktop() {
        Rectangle all = deviceBounds();
        return new AffineTransform(all.width / 24000.0, 0, 0, -all.height / 18000.0, all.x, all.y + all.height);
    }

    /** AWT's {@code ClipRound}: to the nearest integer, a half rounding down. */
    static int clipRound(double value) {
        return (int) Math.ceil(value - 0.5);
    }

    /** A screen's bounds in AWT's coordinates. */
    Rectangle awtBounds(Monitor monitor) {
        double s = monitor.scale();
        return switch (awt) {
            case WINDOWS -> new Rectangle(monitor.x(), monitor.y(), clipRound(monitor.width() / s),
                    clipRound(monitor.height() / s));
            case X11 -> new Rectangle(Math.floorDiv(monitor.x(), (int) s), Math.floorDiv(monitor.y(), (int) s),
                    monitor.width() / (int) s, monitor.height() / (int) s);
        };
    }

    /** The index of the monitor holding a place in device pixels; -1 in the dead zone. */
    int monitorAt(double deviceX, double deviceY) {
        for (int i = 0; i < monitors.size(); i++) {
            if (monitors.get(i).holds(deviceX, deviceY)) {
                return i;
            }
        }
        return -1;
    }

    /**
     * Where a place in device pixels is in AWT's coordinates: by the map of the monitor that
     * holds it, or in the dead zone of the nearest one (where a place a fit may be off by
     * from a screen's edge lies).
     */
    Point2D.Double awtOf(double deviceX, double deviceY) {
        Point nearest = cursorAt(deviceX, deviceY);
        return awtOn(monitors.get(monitorAt(nearest.x, nearest.y)), deviceX, deviceY);
    }

    /**
     * Where a place in device pixels is in the AWT coordinates of one monitor's screen, as
     * far beyond it as need be: in the units of a window that belongs to that screen.
     */
    Point2D.Double awtOn(Monitor monitor, double deviceX, double deviceY) {
        double s = monitor.scale();
        return switch (awt) {
            case WINDOWS -> new Point2D.Double(monitor.x() + (deviceX - monitor.x()) / s,
                    monitor.y() + (deviceY - monitor.y()) / s);
            case X11 -> new Point2D.Double(deviceX / s, deviceY / s);
        };
    }

    /**
     * The cursor's device pixel for the pen at a place: that place's pixel on a monitor, and
     * in the dead zone the nearest pixel of the nearest monitor, at its edge.
     */
    Point cursorAt(double deviceX, double deviceY) {
        Point nearest = null;
        double best = Double.POSITIVE_INFINITY;
        for (Monitor monitor : monitors) {
            int x = (int) Math.max(monitor.x(), Math.min(monitor.x() + monitor.width() - 1, Math.floor(deviceX)));
            int y = (int) Math.max(monitor.y(), Math.min(monitor.y() + monitor.height() - 1, Math.floor(deviceY)));
            double distance = Math.hypot(x - deviceX, y - deviceY);
            if (distance < best) {
                best = distance;
                nearest = new Point(x, y);
            }
        }
        return nearest;
    }

    /** What {@code MouseInfo} answers for the cursor on a device pixel. */
    Point mouseInfo(Point pixel) {
        Monitor monitor = monitors.get(monitorAt(pixel.x, pixel.y));
        double s = monitor.scale();
        return switch (awt) {
            case WINDOWS -> new Point(monitor.x() + clipRound((pixel.x - monitor.x()) / s),
                    monitor.y() + clipRound((pixel.y - monitor.y()) / s));
            case X11 -> new Point(Math.floorDiv(pixel.x, (int) s), Math.floorDiv(pixel.y, (int) s));
        };
    }

    @Override
    public String toString() {
        return name;
    }
}
