package brelo.tablet;

import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.util.Objects;

/**
 * How a {@link PenStream} turns a report's x and y (the context's output coordinates) into
 * a position on the screen, in screen pixels, origin top left, as doubles: a tablet has
 * sub-pixel resolution.
 *
 * <p>The context's units depend on the driver: tablet units on some (with y growing
 * upward, as Wintab has it), screen pixels on others. Java never sees the context's
 * extents, so a program either knows the map ({@link #affine(AffineTransform)},
 * {@link #desktopPixels()}) or lets the stream learn it from the system pointer
 * ({@link #learnedFromPointer()}, the default).
 */
public sealed interface ScreenMapping permits AffineMapping, PointerMapping {

    /**
     * Returns the screen position of a report, or {@code null} while it is not known.
     *
     * @param packet the report
     * @return the position in screen pixels, or {@code null}
     */
    Point2D.Double toScreen(TabletPacket packet);

    /**
     * A map the program knows: screen position = {@code tabletToScreen} applied to (x, y).
     *
     * @param tabletToScreen the map from the context's output coordinates to screen
     *     pixels; copied, so later changes to it do not reach the stream
     * @return the mapping
     */
    static ScreenMapping affine(AffineTransform tabletToScreen) {
        return new AffineMapping(new AffineTransform(Objects.requireNonNull(tabletToScreen, "tabletToScreen")));
    }

    /**
     * The context's units are desktop pixels, origin top left, y downward: x and y are the
     * screen position as they are. The simulated driver's pen sessions are written so.
     *
     * @return the identity mapping
     */
    static ScreenMapping desktopPixels() {
        return new AffineMapping(new AffineTransform());
    }

    /**
     * Learns the map from the system pointer, which the pen moves in absolute mode (on
     * Windows' system contexts, on Xorg and on Xwayland alike). While the pen hovers or
     * draws, the stream pairs each report after which both the pen and the pointer have been
     * still for a moment (2 ms) with the centre of the pointer's pixel, and fits screen x and
     * y each as an affine function of the report's x and y, a flip included. It asks for the
     * pointer only then, and once the fit holds at most every 25 ms, so that a pen moving
     * on is never kept waiting. Until the fit holds there is
     * no position, never a wrong one: a sample then has none (see
     * {@link PenSample#hasScreenPosition()}).
     *
     * <p>The fit holds once at least 32 pairs (about a third of a second of hovering at 200 reports a second)
     * spread over at least 16 pixels (standard deviation) on each screen axis, not along
     * one line, all lie within 3.5 pixels of it with a root-mean-square error of at most one
     * pixel (the pointer is rounded to whole pixels). It is made over the latest 256 pairs;
     * a single pair far from an otherwise good fit (a moment when a mouse held the pointer)
     * is left out. When three pairs in a row lie further than 3.5 pixels from a fit that
     * holds (the screen changed, the tablet switched to relative "mouse" mode, another device
     * moved the pointer), the fit is dropped and learned anew, and positions are unknown
     * meanwhile. A pointer that never follows the pen gives no fit, so no positions.
     *
     * @return a new mapping, to give to one stream
     */
    static ScreenMapping learnedFromPointer() {
        return new PointerMapping(PointerMapping.SYSTEM_POINTER);
    }
}
