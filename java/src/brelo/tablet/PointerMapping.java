package brelo.tablet;

import java.awt.HeadlessException;
import java.awt.MouseInfo;
import java.awt.PointerInfo;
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
 * with it again, and {@link #MISMATCHES_TO_DROP} in a row drop it. A change of the screens
 * that the JVM sees (their number, place, size or scale, checked every
 * {@link #SCREENS_CHECK_NANOS} while the pen reports, before the report gets its position)
 * drops at once the fits of screens that changed or went, and every fit when the device
 * pixels around all screens changed, where the tablet maps: only a screen that is as it was
 * on a desktop as large as it was keeps its fit.
 */
final class PointerMapping implements ScreenMapping {
    /** Where the system pointer is, in screen pixels; {@code null} when that cannot be told. */
    interface Pointer {
        Point2D location();
    }

    /** The screens as the JVM lists them now; {@code null} when that cannot be told. */
    interface Screens {
        List<AwtScreens.Screen> listed();
    }

    static final Pointer SYSTEM_POINTER = () -> {
        try {
            PointerInfo info = MouseInfo.getPointerInfo();
            return info == null ? null : info.getLocation();
        } catch (HeadlessException | SecurityException noPointer) {
            return null;
        }
    };

    static final Screens SYSTEM_SCREENS = AwtScreens::listed;

    /** Questions at most this often while the newest report has no place. */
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

    /** What is learned of one screen: its fit, and whether the pointer disagrees with it. */
    private static final class ScreenFit {
        /** Null: the JVM cannot tell its screens, and this fit serves everywhere. */
        final AwtScreens.Screen screen;
        final AffineFit fit = new AffineFit();
        int mismatches;
        boolean doubted;   // the last pair on its screen disagreed with it

        ScreenFit(AwtScreens.Screen screen) {
            this.screen = screen;
        }

        /** The place its map gives the report when it is trusted, undoubted and on its own screen. */
        Point2D.Double place(TabletPacket packet) {
            AffineTransform map = fit.trusted();
            if (map == null || doubted) {
                return null;
            }
            Point2D.Double place = new Point2D.Double(packet.x(), packet.y());
            map.transform(place, place);
            return screen == null || screen.holds(place.x, place.y) ? place : null;
        }

        /** A pair said otherwise than this fit. */
        void disagreed() {
            doubted = true;
            if (++mismatches >= MISMATCHES_TO_DROP) {
                forget();
            }
        }

        void forget() {
            fit.clear();
            mismatches = 0;
            doubted = false;
        }
    }

    private final Pointer pointer;
    private final Screens screens;
    private final AwtScreens rules;
    /** One per screen of the JVM's list, in its order. */
    private List<ScreenFit> fits = List.of(new ScreenFit(null));
    private List<AwtScreens.Screen> listed;   // null until the JVM told its screens
    private ScreenFit lastPaired;
    private TabletPacket newest;   // the newest report read
    private TabletPacket pending;   // the newest report, until paired or given up
    private long readAt;
    private Point2D answeredAtOnce;  // asked right after pending came, nothing newer read after it
    private Point2D pointerSeen;   // the last answer for pending; null: not asked yet
    private long pointerSeenAt;
    private boolean pairedYet;
    private long pairedAt;   // the last pair taken, or left out for disagreeing
    private boolean askedAtOnceYet;
    private long askedAtOnce;   // the last question right after a report, answered or not
    private int lags;
    private boolean pointerLags;
    private boolean screensCheckedYet;
    private long screensCheckedAt;

    PointerMapping(Pointer pointer) {
        this(pointer, SYSTEM_SCREENS, AwtScreens.ofThisJvm());
    }

    PointerMapping(Pointer pointer, Screens screens, AwtScreens rules) {
        this.pointer = pointer;
        this.screens = screens;
        this.rules = rules;
    }

    /** The stream read {@code packet} at {@code now} (its clock's nanoseconds). */
    synchronized void reportRead(TabletPacket packet, long now) {
        checkScreens(now);
        newest = packet;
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

    /**
     * Whether a pair is due: questions that gave none (the pen moved on) do not count. While
     * the newest report has a place, its fit is only checked; otherwise one is learned.
     */
    private boolean pairDue(long now) {
        long interval = placeOf(newest) != null ? TRUSTED_PAIR_NANOS : LEARNING_QUESTION_NANOS;
        return !pairedYet || now - pairedAt >= interval;
    }

    private void pair(TabletPacket packet, Point2D location, long now) {
        pairedYet = true;
        pairedAt = now;
        ScreenFit home = fitAt(location);
        if (home == null) {
            return;   // on no screen, or on an edge where the cursor may be held: not the pen's place
        }
        // The pointer is a whole pixel of the screen's coordinates: the system rounds the
        // pen's place to one. The pen is somewhere among the places that give that answer,
        // at their middle on average, so the middle is what is fitted.
        Point2D.Double centre = home.screen == null
                ? new Point2D.Double(location.getX() + 0.5, location.getY() + 0.5)
                : rules.pointerCentre(home.screen, (int) location.getX(), (int) location.getY());
        for (ScreenFit other : fits) {
            if (other != home && other.place(packet) != null) {
                other.disagreed();   // it puts the pen on its own screen; the pointer is on another
            }
        }
        lastPaired = home;
        if (home.fit.trusted() != null
                && home.fit.errorOf(packet.x(), packet.y(), centre.x, centre.y) > AffineFit.MAX_ERROR_PIXELS) {
            // Not added: one wrong pair among the 256 would keep a new fit from holding.
            // Positions on this screen wait for a pair that agrees again.
            home.disagreed();
            return;
        }
        home.mismatches = 0;
        home.doubted = false;
        home.fit.add(packet.x(), packet.y(), centre.x, centre.y);
    }

    /** The fit of the screen whose inside holds a pointer's answer; null on an edge or on no screen. */
    private ScreenFit fitAt(Point2D location) {
        int x = (int) Math.floor(location.getX());
        int y = (int) Math.floor(location.getY());
        for (ScreenFit screenFit : fits) {
            AwtScreens.Screen screen = screenFit.screen;
            if (screen == null) {
                return screenFit;
            }
            if (screen.holds(x, y)) {
                return screen.onEdge(x, y) ? null : screenFit;
            }
        }
        return null;
    }

    /** What came before no longer describes the pen and the screens. */
    private void forget() {
        for (ScreenFit screenFit : fits) {
            screenFit.forget();
        }
    }

    private void checkScreens(long now) {
        if (screensCheckedYet && now - screensCheckedAt < SCREENS_CHECK_NANOS) {
            return;
        }
        screensCheckedYet = true;
        screensCheckedAt = now;
        List<AwtScreens.Screen> seen = screens.listed();
        if (seen == null || seen.isEmpty() || seen.equals(listed)) {
            return;   // cannot tell, or nothing changed: the fits stand
        }
        // The tablet maps over the device pixels of every screen: where they grew or shrank,
        // every screen's map moved. Otherwise a screen that is as it was keeps its fit.
        boolean sameExtent = listed != null && rules.sameExtent(seen, listed);
        List<ScreenFit> kept = new ArrayList<>(seen.size());
        for (AwtScreens.Screen screen : seen) {
            ScreenFit was = sameExtent ? fitOf(screen) : null;
            kept.add(was != null ? was : new ScreenFit(screen));
        }
        fits = List.copyOf(kept);
        listed = List.copyOf(seen);
        if (lastPaired != null && !fits.contains(lastPaired)) {
            lastPaired = null;
        }
    }

    private ScreenFit fitOf(AwtScreens.Screen screen) {
        for (ScreenFit screenFit : fits) {
            if (screen.equals(screenFit.screen)) {
                return screenFit;
            }
        }
        return null;
    }

    /** Whether the pointer can be read at all: not in a headless JVM, nor without a display. */
    boolean pointerReadable() {
        return pointer.location() != null;
    }

    /**
     * Whether positions are known now: the newest report has a place, so the pen is over a
     * screen whose fit holds and agrees with the pointer.
     */
    synchronized boolean isKnown() {
        return placeOf(newest) != null;
    }

    /** Whether answers right after a report are no longer paired alone. */
    synchronized boolean pointerLags() {
        return pointerLags;
    }

    /** The root-mean-square error in pixels of the fit last paired with, NaN before there is one. */
    synchronized double rmsError() {
        return lastPaired == null ? Double.NaN : lastPaired.fit.rmsError();
    }

    @Override
    public synchronized Point2D.Double toScreen(TabletPacket packet) {
        return placeOf(packet);
    }

    /**
     * The place that the held fit putting the report on its own screen gives; null where
     * none does, or where two that do are further apart than a fit may be off.
     */
    private Point2D.Double placeOf(TabletPacket packet) {
        if (packet == null) {
            return null;
        }
        Point2D.Double found = null;
        for (ScreenFit screenFit : fits) {
            Point2D.Double place = screenFit.place(packet);
            if (place == null) {
                continue;
            }
            if (found != null && found.distance(place) > AffineFit.MAX_ERROR_PIXELS) {
                return null;
            }
            found = found == null ? place : found;
        }
        return found;
    }
}
