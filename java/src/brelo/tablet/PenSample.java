package brelo.tablet;

import brelo.tablet.internal.stream.AwtScreens;
import java.awt.Component;
import java.awt.GraphicsConfiguration;
import java.awt.IllegalComponentStateException;
import java.awt.Point;
import java.awt.geom.Point2D;

/**
 * One report of the pen as a {@link PenStream} delivers it: the packet, when it was read,
 * and where it is on the screen when that is known.
 *
 * @param packet the report, as {@link Scribix#readPacket(int[])} gave it
 * @param nanoTime when the stream read it, by {@link System#nanoTime()}: monotonic, and
 *     comparable only with other {@code nanoTime} values of this JVM
 * @param screenX the screen x in pixels, origin at the left; {@link Double#NaN} when not
 *     known
 * @param screenY the screen y in pixels, origin at the top, growing downward;
 *     {@link Double#NaN} when not known
 */
public record PenSample(TabletPacket packet, long nanoTime, double screenX, double screenY) {

    /**
     * Returns whether the screen position is known. See
     * {@link ScreenMapping#learnedFromPointer()} for when it is not.
     *
     * @return {@code true} when {@code screenX} and {@code screenY} are numbers
     */
    public boolean hasScreenPosition() {
        return !Double.isNaN(screenX) && !Double.isNaN(screenY);
    }

    /**
     * Returns the position in a component's coordinates, as
     * {@code SwingUtilities.convertPointFromScreen} gives them but in doubles, or
     * {@code null} when the screen position is not known or the component is not showing.
     * The place goes through the screen it lies on: where that is another screen than the
     * component's window is on, and of another scale, it is converted as
     * {@link #screenPositionOn} does, so a window that straddles two screens gets the pen's
     * place in its own units on both (see there).
     *
     * @param component the component, showing on the screen
     * @return the position relative to the component's top left corner, or {@code null}
     */
    public Point2D.Double positionIn(Component component) {
        if (!hasScreenPosition()) {
            return null;
        }
        Point origin;
        try {
            origin = component.getLocationOnScreen();
        } catch (IllegalComponentStateException notShowing) {
            return null;
        }
        GraphicsConfiguration screen = component.getGraphicsConfiguration();
        Point2D.Double place = screen == null ? new Point2D.Double(screenX, screenY) : screenPositionOn(screen);
        return new Point2D.Double(place.x - origin.x, place.y - origin.y);
    }

    /**
     * Returns the screen position in the coordinates of one screen (a window's
     * {@code getGraphicsConfiguration()}), or {@code null} when it is not known.
     *
     * <p>AWT's screen coordinates are one screen's beside another's: on Windows each screen
     * keeps its monitor's device origin and has a scale of its own, so a place on one screen
     * of 200 % beside one of 100 % means other device pixels than the same numbers would on
     * the other. A window is drawn at the scale of the one screen it belongs to, even where
     * it straddles two: Windows lays all of it out in that screen's units, and the part on
     * the other screen shows those same pixels, larger or smaller there than the rest of
     * that screen. This gives where the pen is in the given screen's units, through device
     * pixels, as far beyond its bounds as need be; a place on that screen itself, or on none,
     * stays as it is, and where every screen has one scale (X11, or Windows at one scale)
     * nothing changes.
     *
     * @param screen the screen
     * @return the position in that screen's coordinates, or {@code null}
     */
    public Point2D.Double screenPositionOn(GraphicsConfiguration screen) {
        if (!hasScreenPosition()) {
            return null;
        }
        return AwtScreens.ofThisJvm().placeOn(AwtScreens.of(screen), screenX, screenY, AwtScreens.listed());
    }
}
