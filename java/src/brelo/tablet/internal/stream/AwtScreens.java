package brelo.tablet.internal.stream;

import java.awt.GraphicsConfiguration;
import java.awt.GraphicsDevice;
import java.awt.GraphicsEnvironment;
import java.awt.HeadlessException;
import java.awt.Rectangle;
import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.awt.geom.Rectangle2D;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * How the JDK lays a system's screens out in AWT's screen coordinates, from the device
 * pixels of their monitors, and what {@code MouseInfo} answers there: what the learned
 * mapping and {@link brelo.tablet.PenSample#positionIn} need to tell which screen a place is on, and to
 * go from one screen's coordinates to another's. Within one screen AWT's coordinates are an
 * affine function of its device pixels; across screens of different scales on Windows no
 * single affine function holds. As read in the JDK's sources, JDK 16 and later (17, 21).
 */
public enum AwtScreens {
    /**
     * Windows, where java.exe is per-monitor DPI aware: a screen's bounds keep its monitor's
     * device origin and scale only its size, {@code (left, top, round(w / s), round(h / s))}
     * ({@code Win32GraphicsConfig.getBounds}), so a scaled screen left of or above another
     * leaves a gap in AWT's coordinates; a place there is
     * {@code left + (device − left) / s}. {@code MouseInfo} finds the cursor's monitor and
     * answers {@code left + round((pixel − left) / s)} ({@code ScaleDownAbsX}), with AWT's
     * {@code ClipRound}, {@code ceil(v − 0.5)}: a half rounds down.
     */
    WINDOWS {
        @Override
        Point2D.Double toDevice(Screen screen, double x, double y) {
            Rectangle b = screen.bounds();
            return new Point2D.Double(b.x + (x - b.x) * screen.scaleX(), b.y + (y - b.y) * screen.scaleY());
        }

        @Override
        Point2D.Double fromDevice(Screen screen, double x, double y) {
            Rectangle b = screen.bounds();
            return new Point2D.Double(b.x + (x - b.x) / screen.scaleX(), b.y + (y - b.y) / screen.scaleY());
        }

        @Override
        Point2D.Double pointerCentre(Screen screen, int x, int y) {
            Rectangle b = screen.bounds();
            return new Point2D.Double(b.x + centreOfRounded(x - b.x, screen.scaleX()),
                    b.y + centreOfRounded(y - b.y, screen.scaleY()));
        }
    },

    /**
     * X11 (and every system but Windows): one scale for every screen, origins scaled too
     * ({@code GDK_SCALE}, {@code sun.java2d.uiScale}), so one affine function spans the
     * desktop; {@code MouseInfo} divides the pointer's pixel by the scale, rounding down
     * ({@code XlibUtil.scaleDown}).
     */
    X11 {
        @Override
        Point2D.Double toDevice(Screen screen, double x, double y) {
            return new Point2D.Double(x * screen.scaleX(), y * screen.scaleY());
        }

        @Override
        Point2D.Double fromDevice(Screen screen, double x, double y) {
            return new Point2D.Double(x / screen.scaleX(), y / screen.scaleY());
        }

        @Override
        Point2D.Double pointerCentre(Screen screen, int x, int y) {
            // Pixel x holds the pen from x to x + 1 whatever the scale: the device pixels
            // x·s to (x + 1)·s all answer x.
            return new Point2D.Double(x + 0.5, y + 0.5);
        }
    };

    /**
     * One screen as the JVM lists it: its bounds in AWT's coordinates and how many device
     * pixels one unit of them holds ({@code GraphicsConfiguration.getDefaultTransform()}).
     *
     * @param bounds the screen's bounds
     * @param scaleX device pixels per unit across
     * @param scaleY device pixels per unit down
     */
    public record Screen(Rectangle bounds, double scaleX, double scaleY) {
        public Screen {
            bounds = new Rectangle(bounds);
        }

        @Override
        public Rectangle bounds() {
            return new Rectangle(bounds);
        }

        /** Whether a place in AWT's coordinates lies on this screen. */
        boolean holds(double x, double y) {
            return x >= bounds.x && y >= bounds.y && x < bounds.x + bounds.width && y < bounds.y + bounds.height;
        }

        /**
         * Whether a pointer's answer lies on this screen's outermost row or column, where the
         * system keeps the cursor while the pen is where the tablet maps to no screen.
         */
        boolean onEdge(int x, int y) {
            return x == bounds.x || y == bounds.y || x == bounds.x + bounds.width - 1
                    || y == bounds.y + bounds.height - 1;
        }

        @Override
        public String toString() {
            return String.format(Locale.ROOT, "%dx%d%+d%+d at %s", bounds.width, bounds.height, bounds.x, bounds.y,
                    scaleX == scaleY ? Math.round(scaleX * 100) + " %" : scaleX + " by " + scaleY);
        }
    }

    /** A place in a screen's coordinates, in device pixels. */
    abstract Point2D.Double toDevice(Screen screen, double x, double y);

    /** A place in device pixels, in a screen's coordinates, as far beyond its bounds as need be. */
    abstract Point2D.Double fromDevice(Screen screen, double x, double y);

    /**
     * Where the pen is, on average, when {@code MouseInfo} answers ({@code x}, {@code y}) on a
     * screen: the middle of the places that it answers so.
     */
    abstract Point2D.Double pointerCentre(Screen screen, int x, int y);

    /**
     * A place in AWT's coordinates, on whichever screen holds it, in the coordinates of
     * {@code target} (a window's screen), as far beyond its bounds as need be: through the
     * device pixels where another screen of another scale holds it, as it is where {@code
     * target} or no screen holds it. On X11 every screen shares one map, so it stays as it is.
     */
    public Point2D.Double placeOn(Screen target, double x, double y, List<Screen> screens) {
        Screen holding = null;
        for (Screen screen : screens == null ? List.<Screen>of() : screens) {
            if (screen.holds(x, y)) {
                holding = screen;
                break;
            }
        }
        if (holding == null || holding.equals(target)) {
            return new Point2D.Double(x, y);
        }
        Point2D.Double device = toDevice(holding, x, y);
        return fromDevice(target, device.x, device.y);
    }

    /** The screen's rectangle in device pixels. */
    Rectangle2D deviceBounds(Screen screen) {
        Rectangle b = screen.bounds();
        Point2D.Double corner = toDevice(screen, b.x, b.y);
        Point2D.Double opposite = toDevice(screen, b.x + b.width, b.y + b.height);
        return new Rectangle2D.Double(corner.x, corner.y, opposite.x - corner.x, opposite.y - corner.y);
    }

    /** The rectangle around every screen in device pixels: where a system context maps the tablet. */
    Rectangle2D deviceExtent(List<Screen> screens) {
        Rectangle2D all = null;
        for (Screen screen : screens) {
            Rectangle2D one = deviceBounds(screen);
            if (all == null) {
                all = one;
            } else {
                all.add(one);
            }
        }
        return all;
    }

    /**
     * Whether two lists of screens span the same device pixels. Bounds are whole units, the
     * device size over the scale rounded, so an extent read back from them may be off by up
     * to a unit's device pixels: that much is the same.
     */
    boolean sameExtent(List<Screen> these, List<Screen> those) {
        double unit = 1;
        for (Screen screen : these) {
            unit = Math.max(unit, Math.max(screen.scaleX(), screen.scaleY()));
        }
        for (Screen screen : those) {
            unit = Math.max(unit, Math.max(screen.scaleX(), screen.scaleY()));
        }
        Rectangle2D a = deviceExtent(these);
        Rectangle2D b = deviceExtent(those);
        return Math.abs(a.getMinX() - b.getMinX()) <= unit && Math.abs(a.getMinY() - b.getMinY()) <= unit
                && Math.abs(a.getMaxX() - b.getMaxX()) <= unit && Math.abs(a.getMaxY() - b.getMaxY()) <= unit;
    }

    /**
     * The middle, in units of the screen from its origin, of the places that Windows' rounding
     * answers as {@code answer}: the device pixels p with {@code ceil(p / s − 0.5) = answer},
     * that is {@code (answer − ½)·s < p ≤ (answer + ½)·s}, each holding the pen from p to
     * p + 1, and none before the screen's first. At 100 % and 200 % that is the unit's
     * middle; at 150 % a sixth of a unit before it, at 125 % up to a fifth either side of it.
     */
    static double centreOfRounded(int answer, double scale) {
        double first = Math.max(0, Math.floor((answer - 0.5) * scale) + 1);
        double last = Math.floor((answer + 0.5) * scale);
        return (first + last + 1) / 2 / scale;
    }

    /** The rules of this JVM's system. */
    public static AwtScreens ofThisJvm() {
        return System.getProperty("os.name", "").startsWith("Windows") ? WINDOWS : X11;
    }

    /** The JVM's screens now, in its order; null when there are none to tell (headless). */
    public static List<Screen> listed() {
        try {
            GraphicsDevice[] devices = GraphicsEnvironment.getLocalGraphicsEnvironment().getScreenDevices();
            List<Screen> screens = new ArrayList<>(devices.length);
            for (GraphicsDevice device : devices) {
                screens.add(of(device.getDefaultConfiguration()));
            }
            return screens;
        } catch (HeadlessException noScreens) {
            return null;
        }
    }

    /** The screen of a configuration: a window's, say. */
    public static Screen of(GraphicsConfiguration configuration) {
        AffineTransform scale = configuration.getDefaultTransform();
        return new Screen(configuration.getBounds(), scale.getScaleX(), scale.getScaleY());
    }
}
