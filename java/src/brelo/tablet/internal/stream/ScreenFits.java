package brelo.tablet.internal.stream;

import brelo.tablet.TabletPacket;
import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.util.ArrayList;
import java.util.List;

/**
 * What the learned mapping knows of the screens: a fit for each screen of the JVM's list, the
 * pairs it takes, whether the pointer disagrees with it, and the check for a change of the
 * screens. {@link PointerMapping} says when a pair is taken and what the rules mean; it holds
 * one of these and calls it holding its own lock.
 */
final class ScreenFits {
    /** Pairs in a row that the trusted map does not explain before it is dropped. */
    static final int MISMATCHES_TO_DROP = 3;
    /** How often the screens the JVM lists are looked at while the pen reports. */
    static final long SCREENS_CHECK_NANOS = PointerMapping.TRUSTED_PAIR_NANOS;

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

    private final PointerMapping.Screens screens;
    private final AwtScreens rules;
    /** One per screen of the JVM's list, in its order. */
    private List<ScreenFit> fits = List.of(new ScreenFit(null));
    private List<AwtScreens.Screen> listed;   // null until the JVM told its screens
    private ScreenFit lastPaired;
    private final LastTime screensChecked = new LastTime();

    ScreenFits(PointerMapping.Screens screens, AwtScreens rules) {
        this.screens = screens;
        this.rules = rules;
    }

    /**
     * A report paired with the pointer's answer at {@code location}: added to the fit of the
     * screen that holds the answer, unless it is on an edge or on no screen, or disagrees with
     * that fit; every other fit that puts the report on its own screen is doubted.
     */
    void pair(TabletPacket packet, Point2D location) {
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
    void forget() {
        for (ScreenFit screenFit : fits) {
            screenFit.forget();
        }
    }

    /**
     * Looks at the screens the JVM lists, at most every {@link #SCREENS_CHECK_NANOS}: the fits
     * of screens that changed or went are dropped, and every fit when the device pixels around
     * all screens changed, where the tablet maps.
     */
    void check(long now) {
        if (!screensChecked.notWithin(SCREENS_CHECK_NANOS, now)) {
            return;
        }
        screensChecked.set(now);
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

    /** The root-mean-square error in pixels of the fit last paired with, NaN before there is one. */
    double rmsError() {
        return lastPaired == null ? Double.NaN : lastPaired.fit.rmsError();
    }

    /**
     * The place that the held fit putting the report on its own screen gives; null where
     * none does, or where two that do are further apart than a fit may be off.
     */
    Point2D.Double placeOf(TabletPacket packet) {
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
