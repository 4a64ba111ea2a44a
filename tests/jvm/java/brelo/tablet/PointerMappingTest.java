package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.geom.Point2D;
import org.junit.jupiter.api.Test;

/** Pairing reports with the pointer: when a pair is taken, and when the map is dropped. */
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
    final PointerMapping mapping = new PointerMapping(pointer);
    long now = 1_000 * MS;

    static TabletPacket at(int x, int y) {
        return new TabletPacket(x, y, 0, 0, 1023, 0, 900, 1);
    }

    boolean halfScale;

    /** The pen's screen: x / 20, and y upward from 900 by y / 20; or half that scale. */
    Point2D screenOf(int x, int y) {
        double scale = halfScale ? 40.0 : 20.0;
        return new Point2D.Double(Math.floor(x / scale), Math.floor(900 - y / scale));
    }

    /** The pen moves on: a report a little later than the last pair, as a pen hovers. */
    void report(int x, int y) {
        now += 30 * MS;
        mapping.reportRead(at(x, y), now);
    }

    /** Polls every millisecond for a while, as the stream does while nothing comes. */
    void stillFor(int milliseconds) {
        for (int i = 0; i < milliseconds; i++) {
            now += MS;
            mapping.nothingRead(now);
        }
    }

    /** A report, the pointer already where the pen is, then still polls until paired. */
    void hoverAt(int x, int y) {
        pointer.at = screenOf(x, y);
        report(x, y);
        stillFor(4);
    }

    void hoverOverAGrid() {
        for (int row = 0; row < 8; row++) {
            for (int column = 0; column < 8; column++) {
                hoverAt(2000 + column * 2500, 1000 + row * 2000);
            }
        }
    }

    @Test
    void aHoveringPenTeachesTheMapAndPositionsFollowIt() {
        assertNull(mapping.toScreen(at(5000, 5000)), "no position before the fit holds");
        hoverOverAGrid();
        assertTrue(mapping.isKnown());
        Point2D.Double screen = mapping.toScreen(at(10010, 6010));
        assertNotNull(screen);
        assertEquals(500.5, screen.x, 1.0);
        assertEquals(599.5, screen.y, 1.0);
    }

    @Test
    void aReportIsPairedOnlyOnceThePenAndThePointerHaveBeenStill() {
        // The pointer is still on its way for the first few milliseconds after each report:
        // a pair taken then would be wrong by a whole step, and the map would not hold.
        for (int row = 0; row < 8; row++) {
            for (int column = 0; column < 8; column++) {
                int x = 2000 + column * 2500;
                int y = 1000 + row * 2000;
                pointer.at = new Point2D.Double(0, 0);    // not there yet
                report(x, y);
                stillFor(2);                              // asked once at 2 ms: the old place
                pointer.at = screenOf(x, y);              // it arrives
                stillFor(1);                              // it moved: asked again later
                stillFor(1);                              // unmoved since: paired
            }
        }
        assertTrue(mapping.isKnown());
    }

    @Test
    void nothingIsAskedWhileThePenMovesOnFromReportToReport() {
        for (int i = 0; i < 200; i++) {
            now += MS;
            mapping.reportRead(at(2000 + 10 * i, 9000), now);   // a report every millisecond
            now += MS / 2;
            mapping.nothingRead(now);
        }
        assertEquals(0, pointer.reads, "the pen never stood still for 2 ms");
    }

    @Test
    void aPointerThatNeverSettlesGivesNoPair() {
        for (int row = 0; row < 8; row++) {
            for (int column = 0; column < 8; column++) {
                report(2000 + column * 2500, 1000 + row * 2000);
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
        pointer.at = new Point2D.Double(10, 10);
        report(20000, 15000);
        stillFor(4);
    }

    @Test
    void theMapSurvivesAStrayPairAndIsDroppedAfterThreeInARow() {
        hoverOverAGrid();
        strayPair();
        assertTrue(mapping.isKnown(), "one stray pair");
        hoverAt(12000, 9000);                             // a good pair starts the count anew
        for (int stray = 1; stray <= PointerMapping.MISMATCHES_TO_DROP; stray++) {
            strayPair();
            assertEquals(stray < PointerMapping.MISMATCHES_TO_DROP, mapping.isKnown(), "after " + stray + " in a row");
        }
        assertNull(mapping.toScreen(at(12000, 9000)));
        halfScale = true;                                 // and now the screen is another
        hoverOverAGrid();
        assertTrue(mapping.isKnown(), "learned anew");
        assertEquals(300, mapping.toScreen(at(12000, 9000)).x, 1.0);
    }

    @Test
    void theIdlePenDoesNotAskThePointer() {
        hoverAt(5000, 5000);
        int reads = pointer.reads;
        for (int i = 0; i < 100; i++) {
            now += 30 * MS;
            mapping.nothingRead(now);
        }
        assertEquals(reads, pointer.reads, "nothing pending, so no pointer question while idle");
    }

    @Test
    void onceTheFitHoldsItAsksLessOften() {
        hoverOverAGrid();
        assertTrue(mapping.isKnown());
        int reads = pointer.reads;
        for (int i = 0; i < 100; i++) {                   // a report and a pause every 5 ms
            pointer.at = screenOf(12000 + i, 9000);
            now += MS;
            mapping.reportRead(at(12000 + i, 9000), now);
            stillFor(4);
        }
        // 500 ms: a pair at most every 25 ms, two questions each.
        assertTrue(pointer.reads - reads <= 2 * (500 / 25 + 1), "questions: " + (pointer.reads - reads));
        assertTrue(mapping.isKnown());
    }
}
