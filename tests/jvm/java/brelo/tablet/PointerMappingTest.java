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

    /** A report, the pointer already where the pen is, then still polls until paired. */
    void hoverAt(int x, int y) {
        pointer.at = screenOf(x, y);
        mapping.reportRead(at(x, y), now);
        for (int i = 0; i < 3; i++) {
            now += MS;
            mapping.nothingRead(now);
        }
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
        // The pointer is always a step behind the pen when polled early: every pair taken
        // too soon would be wrong by that step, and the map would not hold.
        for (int row = 0; row < 8; row++) {
            for (int column = 0; column < 8; column++) {
                int x = 2000 + column * 2500;
                int y = 1000 + row * 2000;
                pointer.at = new Point2D.Double(0, 0);    // not there yet
                mapping.reportRead(at(x, y), now);
                now += MS;
                mapping.nothingRead(now);                 // too soon: no pair
                pointer.at = screenOf(x, y);              // it arrives
                now += MS;
                mapping.nothingRead(now);                 // it moved: waits again
                now += 2 * MS;
                mapping.nothingRead(now);                 // still for 2 ms: paired
            }
        }
        assertTrue(mapping.isKnown());
    }

    @Test
    void aPointerThatNeverSettlesGivesNoPair() {
        for (int row = 0; row < 8; row++) {
            for (int column = 0; column < 8; column++) {
                mapping.reportRead(at(2000 + column * 2500, 1000 + row * 2000), now);
                for (int i = 0; i < 30; i++) {
                    pointer.at = new Point2D.Double(i, i);   // a mouse moved by hand
                    now += MS;
                    mapping.nothingRead(now);
                }
            }
        }
        assertFalse(mapping.isKnown());
    }

    /** The tablet went to relative mode: the pointer stays in a corner whatever the pen does. */
    void strayPair() {
        pointer.at = new Point2D.Double(10, 10);
        mapping.reportRead(at(20000, 15000), now);
        now += 3 * MS;
        mapping.nothingRead(now);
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
}
