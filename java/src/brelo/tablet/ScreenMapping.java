package brelo.tablet;

import brelo.tablet.internal.stream.PointerMapping;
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
// Both implementations are in this package: on the class path (an unnamed module) a sealed
// type's permitted subclasses must be in its own package.
public sealed interface ScreenMapping permits AffineMapping, LearnedMapping {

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
     * Windows' system contexts, on Xorg and on Xwayland alike), and fits screen x and y each
     * as an affine function of the report's x and y, a flip included. Until the fit holds
     * there is no position, never a wrong one: a sample then has none (see
     * {@link PenSample#hasScreenPosition()}). It holds after about a third of a second of
     * hovering or drawing over a few dozen pixels in both directions, and then places the pen
     * within a pixel. The limits named below are defined, each once, in the stream's
     * machinery ({@code brelo.tablet.internal.stream} in the sources jar), where they are used.
     *
     * <p><b>How reports are paired with the pointer.</b> Right after the stream reads a
     * report, it asks where the pointer is and reads again at once. When that second read
     * finds nothing newer, the pointer's answer is the report's place: the X server moves the
     * pointer and sends the pen's event to every client while it handles that one event,
     * before it answers any question, so an answer asked for after the report came is at
     * least as new as the report, and no newer one came meanwhile. The report is paired with
     * the centre of the pointer's pixel (on Windows at a fractional scale, the middle of the
     * places that its rounding answers so). This needs no pause of the pen and no timely
     * thread: pairs come while the pen moves, on a busy machine, and however late the stream's
     * thread wakes. Where the pointer may follow the pen a moment later, as a Windows driver
     * may move the cursor after it queues the packet, the pointer is asked again once the pen
     * rests ({@link brelo.tablet.internal.stream.PointerMapping#STILL_NANOS}): if it moved
     * meanwhile though no report came, it lagged, and after
     * {@link brelo.tablet.internal.stream.PointerMapping#LAGS_TO_DISTRUST} such in a row the
     * fit is learned anew from pairs whose pointer stayed put until the pen had rested, so a
     * lagging pointer slows the learning but never gives a wrong position. Questions come more
     * often while the newest report has no place
     * ({@link brelo.tablet.internal.stream.PointerMapping#LEARNING_QUESTION_NANOS}) than while
     * it has one ({@link brelo.tablet.internal.stream.PointerMapping#TRUSTED_PAIR_NANOS}), so
     * that a pen moving on is not kept waiting.
     *
     * <p><b>When the fit holds.</b> Once enough pairs
     * ({@link brelo.tablet.internal.stream.AffineFit#MIN_PAIRS}) spread far enough on each
     * screen axis ({@link brelo.tablet.internal.stream.AffineFit#MIN_SPREAD_PIXELS}), not along
     * one line, all lie close to it ({@link brelo.tablet.internal.stream.AffineFit#MAX_ERROR_PIXELS},
     * with a root-mean-square error of at most
     * {@link brelo.tablet.internal.stream.AffineFit#MAX_RMS_PIXELS}: the pointer is rounded to
     * whole pixels). It is made over the latest pairs
     * ({@link brelo.tablet.internal.stream.AffineFit#CAPACITY}), a new one replacing the oldest
     * near it, so writing small (a signature) keeps the pairs from where the pen went before
     * and the fit holds however long it goes on. A single pair far from an otherwise good fit
     * (a moment when a mouse held the pointer) is left out.
     *
     * <p><b>Several screens.</b> Each screen of the JVM's list
     * ({@code GraphicsEnvironment.getScreenDevices()}) gets a fit of its own: on Windows a
     * screen's AWT coordinates keep its monitor's device origin and scale only its size, so
     * no single affine map spans screens of different scales (and a scaled screen left of or
     * above another leaves a gap in AWT's coordinates). A report is paired with the screen
     * the pointer is on, and takes its place from the fit that puts it on that fit's own
     * screen: over a screen not learned yet, and where the tablet maps to no screen at all
     * (beside a smaller screen), it has no place, never a wrong one. Each screen is learned
     * as one is, on the pen's first visit; once learned it places the pen at once on every
     * later visit. The pointer's answers on a screen's outermost row or column are never
     * paired: the system keeps the cursor there while the pen is where the tablet maps to no
     * screen. With one screen all of this is the one fit above.
     *
     * <p><b>When the screen changes.</b> The map is checked against the pointer while the
     * pen moves and while it rests, at that same rate once it holds. A pair further from the
     * fit of its screen than a fit may be off, or on another screen than the one where a fit
     * puts the report, withholds that fit's positions until a pair agrees again; a few in a
     * row ({@link brelo.tablet.internal.stream.ScreenFits#MISMATCHES_TO_DROP}: the screen
     * changed, the tablet switched to relative "mouse" mode, another device moved the pointer)
     * drop the fit, and it is learned anew. A change of the screens that the JVM sees (their
     * number, place, size or scale), looked for as often while the pen reports
     * ({@link brelo.tablet.internal.stream.ScreenFits#SCREENS_CHECK_NANOS}), before a report
     * gets its position, drops at once the fits of the screens that changed or went, and every
     * fit when the screens together span other device pixels than before (a screen added or
     * taken away: the tablet maps over all of them). So after a change of the map the pen may
     * get wrong positions for at most one interval between checks of its reports, plus one
     * report's interval; after a change while the pen was away, normally none: its first
     * report back is checked before it is placed. A pointer that never follows the pen gives
     * no fit, so no positions.
     *
     * @return a new mapping, to give to one stream
     */
    static ScreenMapping learnedFromPointer() {
        return new LearnedMapping(new PointerMapping(PointerMapping.SYSTEM_POINTER));
    }
}
