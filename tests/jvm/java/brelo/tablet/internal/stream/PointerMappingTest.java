package brelo.tablet.internal.stream;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.TabletPacket;
import java.awt.Rectangle;
import java.awt.geom.AffineTransform;
import java.awt.geom.NoninvertibleTransformException;
import java.awt.geom.Point2D;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Pairing reports with the pointer, called as the stream's thread calls it, at explicit
 * times: when a question is asked, which answers make a pair, and when the map is doubted
 * or dropped; with several screens, which screen's fit a pair goes to and which places a
 * report, and what a change of the screens drops. The stream's own loop around it is
 * StreamPairingTest's, over desktops StreamOnDesktopsTest's.
 */
class PointerMappingTest {
    static final long MS = 1_000_000;

    /** A pointer the test moves; {@link #reads} counts the questions. */
    static final class FakePointer implements PointerMapping.Pointer {
        Point2D at = new Point2D.Double(0, 0);
        int reads;

        @Override
        public Point2D location() {
            reads++;
            return at;
        }
    }

    final FakePointer pointer = new FakePointer();
    /** One screen that holds every place the pen goes to. */
    static final AwtScreens.Screen SCREEN = new AwtScreens.Screen(new Rectangle(0, 0, 1200, 1000), 1, 1);
    List<AwtScreens.Screen> screens = List.of(SCREEN);
    PointerMapping mapping = new PointerMapping(pointer, () -> screens, AwtScreens.X11);
    long now = 1_000 * MS;
    boolean halfScale;
    /** Null: the one screen above; else the pointer is what MouseInfo answers on this desktop. */
    VirtualDesktop desktop;
    AffineTransform tabletToDevice;

    /** From now on, the pen and the pointer on a desktop, the tablet over all of it, nothing learned. */
    void on(VirtualDesktop over) {
        desktop = over;
        tabletToDevice = over.tabletOverTheDesktop();
        screens = screensOf(over);
        mapping = new PointerMapping(pointer, () -> screens, AwtScreens.valueOf(over.awt().name()));
    }

    /** The JVM's screens on a desktop. */
    static List<AwtScreens.Screen> screensOf(VirtualDesktop desktop) {
        return desktop.monitors().stream()
                .map(m -> new AwtScreens.Screen(desktop.awtBounds(m), m.scale(), m.scale())).toList();
    }

    static TabletPacket at(int x, int y) {
        return new TabletPacket(x, y, 0, 0, 1023, 0, 900, 1);
    }

    /**
     * The pointer's answer for the pen there: its pixel, x / 20 and y upward from 900 by
     * y / 20, or half that scale; or on a desktop what MouseInfo answers.
     */
    Point2D screenOf(int x, int y) {
        if (desktop != null) {
            Point2D device = tabletToDevice.transform(new Point2D.Double(x, y), null);
            return desktop.mouseInfo(desktop.cursorAt(device.getX(), device.getY()));
        }
        double scale = halfScale ? 40.0 : 20.0;
        return new Point2D.Double(Math.floor(x / scale), Math.floor(900 - y / scale));
    }

    /**
     * A report {@code afterMs} after the last, with the pointer already where it is, handled
     * as the stream handles it: a question at once when one is wanted, and nothing newer
     * read after it.
     */
    TabletPacket report(int x, int y, int afterMs) {
        now += afterMs * MS;
        pointer.at = screenOf(x, y);
        TabletPacket packet = at(x, y);
        mapping.reportRead(packet, now);
        if (mapping.wantsPointer(now)) {
            Point2D answer = mapping.askPointer();
            mapping.answeredBeforeAnythingNewer(packet, answer, now);
        }
        return packet;
    }

    /**
     * Polls every millisecond for a while, as the stream does while nothing comes: a
     * question when one is wanted, and nothing newer read after it.
     */
    void stillFor(int milliseconds) {
        for (int i = 0; i < milliseconds; i++) {
            now += MS;
            nothingRead();
        }
    }

    void nothingRead() {
        if (mapping.wantsPointerAtRest(now)) {
            mapping.answeredAtRest(mapping.askPointer(), now);
        }
    }

    /** 64 places over the tablet, each in a pixel at another fraction of it. */
    void hoverOverAGrid() {
        for (int row = 0; row < 8; row++) {
            for (int column = 0; column < 8; column++) {
                report(2003 + column * 2507 + row * 7, 1011 + row * 2013 + column * 11, 5);
            }
        }
    }

    @Test
    void answersRightAfterReportsTeachTheMap() {
        assertNull(mapping.toScreen(at(5000, 5000)), "no position before the fit holds");
        hoverOverAGrid();
        assertTrue(mapping.isKnown());
        // The pen at x 10010 is at 500.5 on the screen, the pointer on pixel 500: the place
        // is the pen's, to the centre of the pixel, not the pixel's corner.
        Point2D.Double screen = mapping.toScreen(at(10010, 6010));
        assertEquals(500.5, screen.x, 0.2);
        assertEquals(599.5, screen.y, 0.2);
    }

    @Test
    void whereTheQuestionAtOnceFoundANewerReportTheSettleRulePairsAtRest() {
        hoverOverAGrid();
        int pairsAsked = pointer.reads;
        // A report whose question at once found a newer one after it, then the pen rests:
        // the pointer is still on its way for the first milliseconds. Paired at its first
        // answer it would be a pixel step wrong, and the map doubted.
        now += 30 * MS;
        pointer.at = screenOf(12000, 9000);
        TabletPacket moved = at(12600, 9400);
        mapping.reportRead(moved, now);
        assertTrue(mapping.wantsPointer(now));
        mapping.askPointer();
        mapping.newerCameMeanwhile(now);
        assertFalse(mapping.wantsPointer(now), "not asked again at once in a later poll");
        stillFor(2);                                     // asked at 2 ms: the old place
        pointer.at = screenOf(12600, 9400);              // it arrives
        stillFor(1);                                     // moved since: asked again later
        assertTrue(mapping.isKnown(), "no pair yet: nothing to doubt");
        stillFor(1);                                     // unmoved since: paired
        assertTrue(mapping.isKnown(), "the settled pair agrees with the map");
        assertEquals(pairsAsked + 4, pointer.reads);
        stillFor(30);
        assertEquals(pairsAsked + 4, pointer.reads, "paired: nothing more to ask for that report");
    }

    @Test
    void aPointerThatNeverSettlesGivesNoPair() {
        for (int row = 0; row < 8; row++) {
            for (int column = 0; column < 8; column++) {
                now += 30 * MS;
                mapping.reportRead(at(2000 + column * 2500, 1000 + row * 2000), now);
                for (int i = 0; i < 30; i++) {
                    pointer.at = new Point2D.Double(i, i);   // a mouse moved by hand
                    stillFor(1);
                }
            }
        }
        assertFalse(mapping.isKnown());
    }

    @Test
    void aPointerStillMovingWhileThePenRestsGivesNoPair() {
        hoverOverAGrid();
        // A report whose question at once found a newer one: the settle rule pairs it, once
        // two answers a poll apart agree. This pointer moves on a pixel a millisecond, far
        // from the pen (a hand on the mouse): paired, it would doubt the fit.
        now += 30 * MS;
        TabletPacket report = at(12000, 9000);
        mapping.reportRead(report, now);
        assertTrue(mapping.wantsPointer(now));
        mapping.askPointer();
        mapping.newerCameMeanwhile(now);
        Point2D pen = screenOf(12000, 9000);
        for (int ms = 0; ms <= PointerMapping.GIVE_UP_NANOS / MS + 10; ms++) {
            pointer.at = new Point2D.Double(pen.getX() + 50 + ms, pen.getY());
            stillFor(1);
        }
        assertTrue(pointer.reads > 2, "asked at rest: " + pointer.reads);
        assertTrue(mapping.isKnown(), "no pair of the moving pointer, which would have doubted the fit");
    }

    /**
     * A report, answered at once a pixel short of the pen's place and a moment later on it
     * (the pointer lagged), or on it both times (it stayed); each 30 ms after the last.
     */
    void reportAndRest(boolean lagging, int step) {
        now += 30 * MS;
        int x = 4000 + 1500 * step;
        int y = 5000 + 700 * step;
        TabletPacket report = at(x, y);
        Point2D pen = screenOf(x, y);
        pointer.at = lagging ? new Point2D.Double(pen.getX() - 1, pen.getY()) : pen;
        mapping.reportRead(report, now);
        assertTrue(mapping.wantsPointer(now));
        mapping.answeredBeforeAnythingNewer(report, mapping.askPointer(), now);
        pointer.at = pen;
        stillFor(5);
    }

    @ParameterizedTest(name = "{0}: answers at once distrusted {1}")
    @CsvSource({"lag lag, false", "lag lag lag, true", "lag lag stay lag, false", "stay lag lag lag, true"})
    void onlyLagsInARowDistrustTheAnswersAtOnce(String sequence, boolean distrusted) {
        hoverOverAGrid();
        String[] steps = sequence.split(" ");
        for (int i = 0; i < steps.length; i++) {
            reportAndRest(steps[i].equals("lag"), i);
        }
        assertEquals(distrusted, mapping.pointerLags(), sequence);
        assertEquals(!distrusted, mapping.isKnown(), "the fit, learned from answers at once, kept or dropped");
    }

    /** The tablet went to relative mode: the pointer stays in a corner whatever the pen does. */
    void strayPair() {
        now += 30 * MS;
        TabletPacket packet = at(20000, 15000);
        mapping.reportRead(packet, now);
        pointer.at = new Point2D.Double(10, 10);
        assertTrue(mapping.wantsPointer(now));
        mapping.answeredBeforeAnythingNewer(packet, mapping.askPointer(), now);
    }

    @Test
    void aStrayPairWithholdsPositionsUntilOneAgreesAndThreeInARowDropTheMap() {
        hoverOverAGrid();
        strayPair();
        assertFalse(mapping.isKnown(), "one pair that disagrees: no position until one agrees");
        assertNull(mapping.toScreen(at(12000, 9000)));
        report(12000, 9000, 5);                           // a good pair: positions again
        assertTrue(mapping.isKnown());
        for (int stray = 1; stray <= ScreenFits.MISMATCHES_TO_DROP; stray++) {
            strayPair();
        }
        report(12000, 9000, 5);
        assertFalse(mapping.isKnown(), "dropped: one good pair is not a fit");
        halfScale = true;                                 // and now the screen is another
        hoverOverAGrid();
        assertTrue(mapping.isKnown(), "learned anew");
        assertEquals(300, mapping.toScreen(at(12000, 9000)).x, 0.2);
    }

    @Test
    void aChangeOfTheScreensDropsTheMapBeforeTheNextReportIsPlaced() {
        hoverOverAGrid();
        now += 100 * MS;
        screens = List.of(SCREEN, new AwtScreens.Screen(new Rectangle(1200, 0, 1920, 1080), 1, 1));   // a second monitor
        halfScale = true;
        TabletPacket packet = at(12000, 9000);
        mapping.reportRead(packet, now);
        assertNull(mapping.toScreen(packet), "no position from the old map");
        hoverOverAGrid();
        assertEquals(300, mapping.toScreen(at(12000, 9000)).x, 0.2, "the new screen's");
    }

    @Test
    void theIdlePenDoesNotAskThePointer() {
        report(5000, 5000, 5);
        stillFor(5);   // once the pen rests, the answer at once is checked once
        int reads = pointer.reads;
        for (int i = 0; i < 100; i++) {
            now += 30 * MS;
            nothingRead();
        }
        assertEquals(reads, pointer.reads, "nothing pending, so no pointer question while idle");
    }

    @Test
    void questionsComeAtMostEvery4MsWhileLearningAndEvery25MsOnceTheFitHolds() {
        for (int i = 0; i < 100; i++) {                   // a report every 2 ms for 200 ms
            report(2000 + 20 * i, 3000 + 15 * i, 2);
        }
        assertTrue(pointer.reads <= 200 / 4 + 1, "learning: " + pointer.reads);
        hoverOverAGrid();
        assertTrue(mapping.isKnown());
        int reads = pointer.reads;
        for (int i = 0; i < 250; i++) {                   // 500 ms more
            report(12000 + i, 9000, 2);
        }
        assertTrue(pointer.reads - reads <= 500 / 25 + 1, "trusted: " + (pointer.reads - reads));
        assertTrue(mapping.isKnown());
    }

    /** The report of the pen at a place in the desktop's device pixels. */
    TabletPacket atDevice(double x, double y) {
        try {
            Point2D tablet = tabletToDevice.inverseTransform(new Point2D.Double(x, y), null);
            return at((int) Math.round(tablet.getX()), (int) Math.round(tablet.getY()));
        } catch (NoninvertibleTransformException e) {
            throw new AssertionError(e);
        }
    }

    /** 64 places over a rectangle of device pixels, inside its edges, each at another fraction of a pixel. */
    void hoverOver(Rectangle area) {
        for (int row = 0; row < 8; row++) {
            for (int column = 0; column < 8; column++) {
                TabletPacket packet = atDevice(area.x + area.width * (0.1 + 0.8 * column / 7) + 0.13 * row,
                        area.y + area.height * (0.1 + 0.8 * row / 7) + 0.11 * column);
                report(packet.x(), packet.y(), 5);
            }
        }
    }

    void hoverOver(int monitor) {
        hoverOver(DesktopTours.area(desktop.monitors().get(monitor)));
    }

    void assertPlacedRight(TabletPacket packet, String what) {
        Point2D.Double place = mapping.toScreen(packet);
        Point2D device = tabletToDevice.transform(new Point2D.Double(packet.x(), packet.y()), null);
        Point2D truth = desktop.awtOf(device.getX(), device.getY());
        assertTrue(place != null && place.distance(truth) < 0.5, what + ": at " + place + ", the pen at " + truth);
    }

    @Test
    void eachScreenIsLearnedFromPairsOnItAndPlacesOnlyTheReportsOverIt() {
        // Windows, a laptop at 200 % left of a monitor at 100 %: no affine map spans both.
        on(DesktopTours.LAPTOP_LEFT);
        hoverOver(0);
        assertTrue(mapping.isKnown(), "the laptop learned");
        assertPlacedRight(atDevice(1280.5, 800.5), "over the laptop");
        report(atDevice(3520, 540).x(), atDevice(3520, 540).y(), 5);
        assertNull(mapping.toScreen(atDevice(3520, 540)), "over the monitor, not learned yet: no place");
        assertFalse(mapping.isKnown(), "the newest report has no place");
        hoverOver(1);
        assertTrue(mapping.isKnown(), "the monitor learned");
        assertPlacedRight(atDevice(3520.5, 540.5), "over the monitor");
        assertPlacedRight(atDevice(200.5, 1500.5), "back over the laptop, at once");
        assertNull(mapping.toScreen(atDevice(3520, 1300)), "below the monitor, where the tablet maps to no screen");
    }

    @Test
    void whereTheTabletMapsToNoScreenThePointerOnTheEdgeTeachesNothingAndDoubtsNothing() {
        // X11, 1024×768 beside 1280×1024: below the smaller screen the pointer stays on its
        // last row. Paired, those answers would doubt and drop the fit, and then fill it.
        on(DesktopTours.TWO_HEIGHTS_X11);
        Rectangle below = new Rectangle(0, 768, 1024, 256);
        hoverOver(below);
        report(atDevice(512, 400).x(), atDevice(512, 400).y(), 5);
        assertFalse(mapping.isKnown(), "nothing learned from the pointer held on the edge");
        hoverOver(0);
        for (int round = 0; round < 5; round++) {
            hoverOver(below);
        }
        assertNull(mapping.toScreen(atDevice(512, 900)), "over no screen: no place");
        assertPlacedRight(atDevice(512.5, 400.5), "back over the screen, at once");
    }

    @Test
    void aFitThatPutsAReportOnItsScreenWhileThePointerIsOnAnotherIsWithheldAndDropped() {
        on(DesktopTours.LAPTOP_LEFT);
        hoverOver(0);
        hoverOver(1);
        // The tablet now maps onto the laptop alone (the driver's setting: nothing the JVM
        // sees). Where the monitor's fit puts the pen on the monitor, the pointer is on the
        // laptop: the first such pair withholds the monitor's places, three drop them.
        tabletToDevice = new AffineTransform(2560.0 / 24000, 0, 0, -1600.0 / 18000, 0, 1600);
        TabletPacket wasOverTheMonitor = at(20000, 12000);
        for (int pair = 1; pair <= ScreenFits.MISMATCHES_TO_DROP; pair++) {
            report(wasOverTheMonitor.x() + pair * 100, wasOverTheMonitor.y(), 30);
            assertNull(mapping.toScreen(wasOverTheMonitor), "after " + pair + " pairs that disagree");
        }
        hoverOver(0);
        assertPlacedRight(wasOverTheMonitor, "over the laptop, learned anew with its new map");
    }

    @Test
    void aChangeOfTheScreensDropsTheFitsOfScreensThatChangedAndEveryFitWhenTheDesktopGrew() {
        on(DesktopTours.LAPTOP_LEFT);
        hoverOver(0);
        hoverOver(1);
        // The laptop set to 150 %: its bounds change, its device pixels and the monitor's stay.
        screens = List.of(new AwtScreens.Screen(new Rectangle(0, 0, 1707, 1067), 1.5, 1.5), screens.get(1));
        now += 100 * MS;
        TabletPacket overTheMonitor = atDevice(3520.5, 540.5);
        mapping.reportRead(overTheMonitor, now);
        assertPlacedRight(overTheMonitor, "the monitor, as it was, keeps its fit");
        assertNull(mapping.toScreen(atDevice(1280, 800)), "the laptop's fit went with its scale");
        // A third monitor right of the others: the tablet maps over more device pixels now.
        screens = List.of(screens.get(0), screens.get(1), new AwtScreens.Screen(new Rectangle(4480, 0, 1920, 1080), 1, 1));
        now += 100 * MS;
        mapping.reportRead(overTheMonitor, now);
        assertNull(mapping.toScreen(overTheMonitor), "every fit went with the desktop's size");
    }
}
