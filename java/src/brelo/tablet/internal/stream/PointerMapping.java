package brelo.tablet.internal.stream;

import brelo.tablet.TabletPacket;
import java.awt.HeadlessException;
import java.awt.MouseInfo;
import java.awt.PointerInfo;
import java.awt.geom.Point2D;
import java.util.List;

/**
 * The map learned from the system pointer; see {@link brelo.tablet.ScreenMapping#learnedFromPointer()}.
 * The stream's thread tells it of every report, and asks it whether to ask for the
 * pointer; every question is followed at once by another read, and its answer counts only
 * when that read found nothing newer.
 *
 * <p><b>A pair needs no timing.</b> An answer to a question asked right after a report, with
 * nothing newer read after it, is the report's place however late the stream's thread woke
 * and whether or not the pen rests: why is told in {@code learnedFromPointer()}'s Javadoc,
 * and the protocol on the stream's side is {@link PointerPairing}.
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
 * <p><b>A fit per screen.</b> Each screen of the JVM's list has a fit of its own: on Windows
 * no single affine function spans screens of different scales (see {@link AwtScreens}). A
 * pair goes to the screen whose bounds hold the pointer's answer, paired with the middle of
 * the places that the system answers so ({@link AwtScreens#pointerCentre}); an answer on a
 * screen's outermost row or column is never paired, because the system keeps the cursor
 * there while the pen is where the tablet maps to no screen, and one on no screen neither.
 * A report takes its place from the held fit that puts it on that fit's own screen, and gets
 * none where no fit does, or where two that do disagree. Each map is affine in the device
 * pixels, as AWT's coordinates are within one screen, so it puts a report over another
 * screen or over no screen off its own screen: such a report gets no place rather than a
 * wrong one until its screen is learned, and a screen learned once places the pen at once on
 * every later visit. Where the JVM cannot tell its screens, one fit serves everywhere.
 *
 * <p><b>How often.</b> While the newest report has no place, a question at most every
 * {@link #LEARNING_QUESTION_NANOS}; while it has one, at most every
 * {@link #TRUSTED_PAIR_NANOS}, while the pen moves or rests alike, so that a map that no
 * longer matches the screen is noticed: one pair further than
 * {@link AffineFit#MAX_ERROR_PIXELS} from the fit of its screen, or on another screen than
 * the one where a fit puts the report, withholds that fit's positions until a pair agrees
 * with it again, and {@link ScreenFits#MISMATCHES_TO_DROP} in a row drop it. A change of the
 * screens that the JVM sees (their number, place, size or scale, checked every
 * {@link ScreenFits#SCREENS_CHECK_NANOS} while the pen reports, before the report gets its position)
 * drops at once the fits of screens that changed or went, and every fit when the device
 * pixels around all screens changed, where the tablet maps: only a screen that is as it was
 * on a desktop as large as it was keeps its fit.
 *
 * <p>What it holds: the fits per screen ({@link ScreenFits}); the newest report and the one
 * being paired, with what the pointer said of it ({@link Pending}); whether the pointer lags;
 * and when a pair was last taken and a question last asked right after a report, which set
 * the rate of questions. The stream's thread calls it, and {@link #toScreen} may come from
 * any thread: every method holds its lock.
 */
public final class PointerMapping {
    /** Where the system pointer is, in screen pixels; {@code null} when that cannot be told. */
    public interface Pointer {
        Point2D location();
    }

    /** The screens as the JVM lists them now; {@code null} when that cannot be told. */
    public interface Screens {
        List<AwtScreens.Screen> listed();
    }

    public static final Pointer SYSTEM_POINTER = () -> {
        try {
            PointerInfo info = MouseInfo.getPointerInfo();
            return info == null ? null : info.getLocation();
        } catch (HeadlessException | SecurityException noPointer) {
            return null;
        }
    };

    static final Screens SYSTEM_SCREENS = AwtScreens::listed;

    /** Questions at most this often while the newest report has no place. */
    public static final long LEARNING_QUESTION_NANOS = 4_000_000;
    /**
     * Once the fit holds, a question at most this often: enough to notice within a fortieth
     * of a second that the pointer no longer follows the map, at a fraction of the cost.
     */
    public static final long TRUSTED_PAIR_NANOS = 25_000_000;
    static final long STILL_NANOS = 2_000_000;
    /** The least time between the two answers of the settle rule that must agree. */
    static final long SETTLED_NANOS = 1_000_000;
    /** A report whose pointer has not settled by then is not paired by the settle rule. */
    static final long GIVE_UP_NANOS = 20_000_000;
    /** Pointers in a row seen to move after the question while the pen rested. */
    static final int LAGS_TO_DISTRUST = 3;

    /** The newest report until it is paired or given up, and what the pointer said of it. */
    private static final class Pending {
        final TabletPacket packet;
        final long readAt;
        /** Asked right after the report came, nothing newer read after it. */
        Point2D answeredAtOnce;
        /** The last answer for it; null: not asked yet. */
        Point2D pointerSeen;
        long pointerSeenAt;

        Pending(TabletPacket packet, long readAt) {
            this.packet = packet;
            this.readAt = readAt;
        }

        void seen(Point2D location, long now) {
            pointerSeen = location;
            pointerSeenAt = now;
        }
    }

    private final Pointer pointer;
    private final ScreenFits fits;
    private TabletPacket newest;   // the newest report read
    private Pending pending;
    private int lags;
    private boolean pointerLags;
    private final LastTime paired = new LastTime();   // the last pair taken, or left out for disagreeing
    private final LastTime askedAtOnce = new LastTime();   // the last question right after a report, answered or not

    /**
     * The mapping learned from {@code pointer}, over the JVM's own screens.
     *
     * @param pointer where the pointer is: {@link #SYSTEM_POINTER}, or a stand-in in tests
     */
    public PointerMapping(Pointer pointer) {
        this(pointer, SYSTEM_SCREENS, AwtScreens.ofThisJvm());
    }

    PointerMapping(Pointer pointer, Screens screens, AwtScreens rules) {
        this.pointer = pointer;
        this.fits = new ScreenFits(screens, rules);
    }

    /** The stream read {@code packet} at {@code now} (its clock's nanoseconds). */
    synchronized void reportRead(TabletPacket packet, long now) {
        fits.check(now);
        newest = packet;
        pending = new Pending(packet, now);
    }

    /** Whether the stream should ask for the pointer now, right after the report it read. */
    synchronized boolean wantsPointer(long now) {
        return pending != null && pending.pointerSeen == null && pairDue(now)
                && askedAtOnce.notWithin(LEARNING_QUESTION_NANOS, now);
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
        askedAtOnce.set(now);
    }

    /**
     * The stream asked for the pointer right after reading {@code packet}, then read again
     * and found nothing newer: {@code location} is the report's place, unless the pointer
     * lags.
     */
    synchronized void answeredBeforeAnythingNewer(TabletPacket packet, Point2D location, long now) {
        askedAtOnce.set(now);
        if (location == null || pending == null || packet != pending.packet) {
            pending = null;
            return;
        }
        pending.answeredAtOnce = location;
        pending.seen(location, now);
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
        if (pending == null || now - pending.readAt < STILL_NANOS
                || (pending.pointerSeen != null && now - pending.pointerSeenAt < SETTLED_NANOS)) {
            return false;
        }
        if (pending.answeredAtOnce == null
                && (now - pending.readAt > GIVE_UP_NANOS || (pending.pointerSeen == null && !pairDue(now)))) {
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
        if (pending.answeredAtOnce != null) {
            checkAnswerAtOnce(location, now);
            return;
        }
        if (!location.equals(pending.pointerSeen)) {
            // The first answer, or the pointer still on its way: ask again a poll later.
            pending.seen(location, now);
            return;
        }
        pair(pending.packet, location, now);
        pending = null;
    }

    /** The pen has rested since the answer right after its report: did the pointer stay? */
    private void checkAnswerAtOnce(Point2D location, long now) {
        Point2D atOnce = pending.answeredAtOnce;
        pending.answeredAtOnce = null;
        if (location.equals(atOnce)) {
            lags = 0;
            if (pointerLags) {
                pair(pending.packet, atOnce, now);   // unpaired until now: it might have lagged
            }
            pending = null;
            return;
        }
        // It moved though no report came: it had not caught up with the pen (or another
        // device moved it).
        if (++lags >= LAGS_TO_DISTRUST && !pointerLags) {
            pointerLags = true;
            fits.forget();   // what was paired at once may be wrong
        }
        if (!pointerLags) {
            pending = null;   // paired already
            return;
        }
        pending.seen(location, now);   // the settle rule from here
    }

    /**
     * Whether a pair is due: questions that gave none (the pen moved on) do not count. While
     * the newest report has a place, its fit is only checked; otherwise one is learned.
     */
    private boolean pairDue(long now) {
        long interval = fits.placeOf(newest) != null ? TRUSTED_PAIR_NANOS : LEARNING_QUESTION_NANOS;
        return paired.notWithin(interval, now);
    }

    private void pair(TabletPacket packet, Point2D location, long now) {
        paired.set(now);
        fits.pair(packet, location);
    }

    /**
     * Whether the pointer can be read at all: not in a headless JVM, nor without a display.
     *
     * @return {@code false} where no pointer answers
     */
    public boolean pointerReadable() {
        return pointer.location() != null;
    }

    /**
     * Whether positions are known now: the newest report has a place, so the pen is over a
     * screen whose fit holds and agrees with the pointer.
     *
     * @return whether the newest report has a place
     */
    public synchronized boolean isKnown() {
        return fits.placeOf(newest) != null;
    }

    /** Whether answers right after a report are no longer paired alone. */
    synchronized boolean pointerLags() {
        return pointerLags;
    }

    /**
     * The root-mean-square error in pixels of the fit last paired with.
     *
     * @return the error, NaN before there is a fit
     */
    public synchronized double rmsError() {
        return fits.rmsError();
    }

    /**
     * A report's place on the screen, from the held fit that puts it on its own screen.
     *
     * @param packet the report
     * @return the place in AWT's screen coordinates; null where no fit holds there, or two disagree
     */
    public synchronized Point2D.Double toScreen(TabletPacket packet) {
        return fits.placeOf(packet);
    }
}
