package brelo.tablet;

import java.awt.Component;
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
        return new Point2D.Double(screenX - origin.x, screenY - origin.y);
    }
}
