package brelo.tablet;

import java.awt.GraphicsDevice;
import java.awt.GraphicsEnvironment;
import java.awt.HeadlessException;
import java.awt.MouseInfo;
import java.awt.PointerInfo;
import java.awt.Rectangle;
import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.util.ArrayList;
import java.util.List;

/**
 * The map learned from the system pointer; see {@link ScreenMapping#learnedFromPointer()}.
 * The stream's thread tells it of every report, and asks it whether to ask for the
 * pointer; every question is followed at once by another read, and its answer counts only
 * when that read found nothing newer.
 *
 * <p><b>A pair needs no timing.</b> Right after a report is read, the stream asks for the
 * pointer and reads again at once. When that read finds nothing newer, the pointer's answer
 * is the report's place: the X server, handling one event of the pen, moves the pointer and
 * queues the event to every client that listens before it answers any request, so an answer
 * to a question asked after the report came is at least as new as the report, and nothing
 * newer came meanwhile. That holds however late the stream's thread woke (a busy machine,
 * Windows' 15.6 ms timer), and whether or not the pen rests.
 *
 * <p><b>A pointer that lags.</b> Where the pointer may follow the report a moment later (on
 * Windows the driver moves the cursor and queues the packet, in an order that is the
 * driver's), the answer may be an earlier place. So when the pen then rests (no newer report
 * for {@link #STILL_NANOS}), the pointer is asked again: still there, the pair stands; moved
 * although no report came, the pointer lagged, or another device moved it. After
 * {@link #LAGS_TO_DISTRUST} of those in a row, answers right after a report are no longer
 * paired alone: the fit is learned anew from pairs whose pointer stayed put until the pen had
 * rested for {@code STILL_NANOS} (the settle rule). A pen that never rests then gives no
 * pairs, and no positions; none is ever wrong.
 *
 * <p><b>The settle rule.</b> A report after which the pen rests, and for which no question
 * was asked right away, is paired too: once the pen has been still for {@code STILL_NANOS},
 * the pointer is asked, and asked again a poll later, at least {@link #SETTLED_NANOS} on;
 * when both answers agree, the pointer has settled where the pen left it. A pointer that does
 * not settle within {@link #GIVE_UP_NANOS} (a mouse moved by hand) gives no pair.
 *
 * <p><b>How often.</b> Until the fit holds, a question at most every
 * {@link #LEARNING_QUESTION_NANOS}; once it holds, at most every {@link #TRUSTED_PAIR_NANOS},
 * while the pen moves or rests alike, so that a map that no longer matches the screen is
 * noticed: one pair further than {@link AffineFit#MAX_ERROR_PIXELS} from it withholds
 * positions until a pair agrees again, and {@link #MISMATCHES_TO_DROP} in a row drop it. A
 * change of the screens that the JVM sees (their number, place or size, checked every
 * {@link #SCREENS_CHECK_NANOS} while the pen reports, before the report gets its position)
 * drops it at once.
 */
final class PointerMapping implements ScreenMapping {
    /** Where the system pointer is, in screen pixels; {@code null} when that cannot be told. */
    interface Pointer {
        Point2D location();
    }

    /**
     * The screens as the JVM sees them: a value that equals the last one while no screen
     * changed its place or size; {@code null} when that cannot be told.
     */
    interface Screens {
        Object layout();
    }

    static final Pointer SYSTEM_POINTER = () -> {
        try {
            PointerInfo info = MouseInfo.getPointerInfo();
            return info == null ? null : info.getLocation();
        } catch (HeadlessException | SecurityException noPointer) {
            return null;
        }
    };

    static final Screens SYSTEM_SCREENS = () -> {
        try {
            GraphicsDevice[] devices = GraphicsEnvironment.getLocalGraphicsEnvironment().getScreenDevices();
            List<Rectangle> bounds = new ArrayList<>(devices.length);
            for (GraphicsDevice device : devices) {
                bounds.add(device.getDefaultConfiguration().getBounds());
            }
            return bounds;
        } catch (HeadlessException noScreens) {
            return null;
        }
    };

    /** Questions at most this often while the fit does not hold, or is in doubt. */
    static final long LEARNING_QUESTION_NANOS = 4_000_000;
    /**
     * Once the fit holds, a question at most this often: enough to notice within a fortieth
     * of a second that the pointer no longer follows the map, at a fraction of the cost.
     */
    static final long TRUSTED_PAIR_NANOS = 25_000_000;
    static final long STILL_NANOS = 2_000_000;
    /** The least time between the two answers of the settle rule that must agree. */
    static final long SETTLED_NANOS = 1_000_000;
    /** A report whose pointer has not settled by then is not paired by the settle rule. */
    static final long GIVE_UP_NANOS = 20_000_000;
    /** Pairs in a row that the trusted map does not explain before it is dropped. */
    static final int MISMATCHES_TO_DROP = 3;
    /** Pointers in a row seen to move after the question while the pen rested. */
    static final int LAGS_TO_DISTRUST = 3;
    static final long SCREENS_CHECK_NANOS = TRUSTED_PAIR_NANOS;

    private final Pointer pointer;
    private final Screens screens;
    private final AffineFit fit = new AffineFit();
    private TabletPacket pending;   // the newest report, until paired or given up
    private long readAt;
    private Point2D answeredAtOnce;  // asked right after pending came, nothing newer read after it
    private Point2D pointerSeen;   // the last answer for pending; null: not asked yet
    private long pointerSeenAt;
    private boolean pairedYet;
    private long pairedAt;   // the last pair taken, or left out for disagreeing
    private boolean askedAtOnceYet;
    private long askedAtOnce;   // the last question right after a report, answered or not
    private int mismatches;
    private boolean doubted;   // the last pair disagreed with the trusted map
    private int lags;
    private boolean pointerLags;
    private Object layout;
    private boolean layoutCheckedYet;
    private long layoutCheckedAt;

    PointerMapping(Pointer pointer) {
        this(pointer, SYSTEM_SCREENS);
    }

    PointerMapping(Pointer pointer, Screens screens) {
        this.pointer = pointer;
        this.screens = screens;
    }

    /** The stream read {@code packet} at {@code now} (its clock's nanoseconds). */
    synchronized void reportRead(TabletPacket packet, long now) {
        checkScreens(now);
        pending = packet;
        readAt = now;
        answeredAtOnce = null;
        pointerSeen = null;
    }

    /** Whether the stream should ask for the pointer now, right after the report it read. */
    synchronized boolean wantsPointer(long now) {
        return pending != null && pointerSeen == null && pairDue(now)
                && (!askedAtOnceYet || now - askedAtOnce >= LEARNING_QUESTION_NANOS);
    }

    /** The pointer now; {@code null} when it cannot be told. */
    Point2D askPointer() {
        return pointer.location();
    }

    /**
     * The stream asked for the pointer right after a report, and the read after it found a
     * newer one: the answer may be either's place.
     */
    synchronized void newerCameMeanwhile(long now) {
        askedAtOnce(now);
    }

    private void askedAtOnce(long now) {
        askedAtOnceYet = true;
        askedAtOnce = now;
    }

    /**
     * The stream asked for the pointer right after reading {@code packet}, then read again
     * and found nothing newer: {@code location} is the report's place, unless the pointer
     * lags.
     */
    synchronized void answeredBeforeAnythingNewer(TabletPacket packet, Point2D location, long now) {
        askedAtOnce(now);
        if (location == null || packet != pending) {
            pending = null;
            return;
        }
        answeredAtOnce = location;
        pointerSeen = location;
        pointerSeenAt = now;
        if (!pointerLags) {
            pair(packet, location, now);
        }
    }

    /**
     * The stream polled at {@code now} and the pen had nothing new: whether to ask for the
     * pointer now. The stream then reads again at once, as after a report, and tells
     * {@link #answeredAtRest} only when nothing newer came: a report that arrives while the
     * question is on its way may have moved the pointer already.
     */
    synchronized boolean wantsPointerAtRest(long now) {
        if (pending == null || now - readAt < STILL_NANOS
                || (pointerSeen != null && now - pointerSeenAt < SETTLED_NANOS)) {
            return false;
        }
        if (answeredAtOnce == null
                && (now - readAt > GIVE_UP_NANOS || (pointerSeen == null && !pairDue(now)))) {
            pending = null;
            return false;
        }
        return true;
    }

    /** The pointer's answer at rest (see {@link #wantsPointerAtRest}); nothing newer came. */
    synchronized void answeredAtRest(Point2D location, long now) {
        if (pending == null) {
            return;
        }
        if (location == null) {
            pending = null;
            return;
        }
        if (answeredAtOnce != null) {
            checkAnswerAtOnce(location, now);
            return;
        }
        if (!location.equals(pointerSeen)) {
            // The first answer, or the pointer still on its way: ask again a poll later.
            pointerSeen = location;
            pointerSeenAt = now;
            return;
        }
        pair(pending, location, now);
        pending = null;
    }

    /** The pen has rested since the answer right after its report: did the pointer stay? */
    private void checkAnswerAtOnce(Point2D location, long now) {
        Point2D atOnce = answeredAtOnce;
        answeredAtOnce = null;
        if (location.equals(atOnce)) {
            lags = 0;
            if (pointerLags) {
                pair(pending, atOnce, now);   // unpaired until now: it might have lagged
            }
            pending = null;
            return;
        }
        // It moved though no report came: it had not caught up with the pen (or another
        // device moved it).
        if (++lags >= LAGS_TO_DISTRUST && !pointerLags) {
            pointerLags = true;
            forget();   // what was paired at once may be wrong
        }
        if (!pointerLags) {
            pending = null;   // paired already
            return;
        }
        pointerSeen = location;   // the settle rule from here
        pointerSeenAt = now;
    }

    /** Whether a pair is due: questions that gave none (the pen moved on) do not count. */
    private boolean pairDue(long now) {
        long interval = fit.trusted() != null && !doubted ? TRUSTED_PAIR_NANOS : LEARNING_QUESTION_NANOS;
        return !pairedYet || now - pairedAt >= interval;
    }

    private void pair(TabletPacket packet, Point2D location, long now) {
        pairedYet = true;
        pairedAt = now;
        // The pointer is a whole pixel: the X server rounds the pen's place down to one
        // (raw × screen size / range), as Windows rounds to one. The pen is somewhere in that
        // pixel, at its centre on average, so the centre is what is fitted.
        double screenX = location.getX() + 0.5;
        double screenY = location.getY() + 0.5;
        if (fit.trusted() != null && fit.errorOf(packet.x(), packet.y(), screenX, screenY) > AffineFit.MAX_ERROR_PIXELS) {
            // Not added: one wrong pair among the 256 would keep a new fit from holding.
            // Positions wait for a pair that agrees again.
            doubted = true;
            if (++mismatches >= MISMATCHES_TO_DROP) {
                forget();
            }
            return;
        }
        mismatches = 0;
        doubted = false;
        fit.add(packet.x(), packet.y(), screenX, screenY);
    }

    /** What came before no longer describes the pen and the screen. */
    private void forget() {
        fit.clear();
        mismatches = 0;
        doubted = false;
    }

    private void checkScreens(long now) {
        if (layoutCheckedYet && now - layoutCheckedAt < SCREENS_CHECK_NANOS) {
            return;
        }
        layoutCheckedYet = true;
        layoutCheckedAt = now;
        Object seen = screens.layout();
        if (seen == null) {
            return;
        }
        if (layout != null && !layout.equals(seen)) {
            forget();
        }
        layout = seen;
    }

    /** Whether the pointer can be read at all: not in a headless JVM, nor without a display. */
    boolean pointerReadable() {
        return pointer.location() != null;
    }

    /** Whether positions are known now. */
    synchronized boolean isKnown() {
        return fit.trusted() != null && !doubted;
    }

    /** Whether answers right after a report are no longer paired alone. */
    synchronized boolean pointerLags() {
        return pointerLags;
    }

    /** The last fit's root-mean-square error in pixels, NaN before there is one. */
    synchronized double rmsError() {
        return fit.rmsError();
    }

    @Override
    public synchronized Point2D.Double toScreen(TabletPacket packet) {
        AffineTransform map = fit.trusted();
        if (map == null || doubted) {
            return null;
        }
        Point2D.Double screen = new Point2D.Double(packet.x(), packet.y());
        map.transform(screen, screen);
        return screen;
    }
}
