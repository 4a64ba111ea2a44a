package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.geom.Point2D;
import org.junit.jupiter.api.Test;

/**
 * Pairing reports with the pointer, called as the stream's thread calls it, at explicit
 * times: when a question is asked, which answers make a pair, and when the map is doubted
 * or dropped. The stream's own loop around it is StreamPairingTest's.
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
    Object screens = "one screen";
    final PointerMapping mapping = new PointerMapping(pointer, () -> screens);
    long now = 1_000 * MS;
    boolean halfScale;

    static TabletPacket at(int x, int y) {
        return new TabletPacket(x, y, 0, 0, 1023, 0, 900, 1);
    }

    /** The pen's pixel: x / 20, and y upward from 900 by y / 20; or half that scale. */
    Point2D screenOf(int x, int y) {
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
        for (int stray = 1; stray <= PointerMapping.MISMATCHES_TO_DROP; stray++) {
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
        screens = "a second monitor";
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
}
