package brelo.tablet.internal.stream;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.function.UnaryOperator;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** The least-squares map from tablet to screen, and when it is trusted. */
class AffineFitTest {
    /** The virtual pen's tablet (0..24000 × 0..18000, y upward) on a 1024 × 768 screen. */
    static final AffineTransform TABLET_TO_SCREEN =
            new AffineTransform(1024.0 / 24000, 0, 0, -768.0 / 18000, 0, 767.0);

    static final AffineTransform SWAPPED_AND_FLIPPED = new AffineTransform(0, 0.04, -0.03, 0, 900, 20);

    /**
     * One case: the tablet positions the pen visits, the true map to the screen, what the
     * pointer makes of the true screen positions, and whether a map should come out (then
     * within {@code tolerance} pixels of the truth everywhere on the tablet).
     */
    record Case(String name, List<Point2D> tablet, AffineTransform truth, UnaryOperator<List<Point2D>> pointer,
            boolean fits, double tolerance) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Case> cases() {
        List<Point2D> hover = grid(8, 8, 2000, 1500, 22000, 16500);       // 64 points over the tablet
        List<Point2D> stroke = spiral(1500);   // steps of about 4 pixels
        AffineTransform usual = TABLET_TO_SCREEN;
        return Stream.of(
                new Case("exact affine data", hover, usual, exact(), true, 1e-6),
                new Case("a y flip and a swap of axes", hover, SWAPPED_AND_FLIPPED, exact(), true, 1e-6),
                // Rounding costs up to half a pixel, the lag (a tenth of a step, under half a
                // pixel) a little more.
                new Case("pointer rounded down to pixels, with a little lag",
                        stroke, usual, rounded(lagging(0.1)), true, 1.0),
                new Case("one pair taken while a mouse held the pointer elsewhere",
                        hover, usual, strayAt(20, new Point2D.Double(3, 700)), true, 1e-6),
                // Close enough that the root-mean-square error over 256 pairs stays within a
                // pixel: the pair's own error is what keeps it out of the map.
                new Case("one pair 10 px off among 255 exact ones", grid(16, 16, 2000, 1500, 22000, 16500), usual,
                        offBy(AffineFit.CAPACITY - 1, 10), true, 1e-6),
                new Case("too few pairs", hover.subList(0, 20), usual, exact(), false, 0),
                new Case("movement along one line only",
                        line(64, 2000, 2000, 22000, 16000), usual, exact(), false, 0),
                // Off the line by up to 21 pixels each way: a map fits, but only the line's
                // direction is known well, and far from it the map is a guess.
                new Case("movement near one line (correlation 0.99)", nearLine(64, 500), usual, rounded(exact()),
                        false, 0),
                new Case("pairs from two screens at once", hover, usual, twoScreens(), false, 0),
                new Case("movement of a few pixels", grid(8, 8, 12000, 9000, 12300, 9200),
                        usual, rounded(exact()), false, 0),
                new Case("a pointer in relative mode (moved by the pen's steps, from elsewhere)",
                        stroke, usual, relative(), false, 0),
                new Case("a pointer the pen does not move", hover, usual, still(), false, 0),
                new Case("a map no affine function fits (a bent screen)", hover, usual, bent(), false, 0));
    }

    @ParameterizedTest
    @MethodSource("cases")
    void aMapComesOutOnlyWhereItHolds(Case c) {
        AffineFit fit = new AffineFit();
        List<Point2D> truth = c.tablet().stream().map(at -> c.truth().transform(at, null)).toList();
        List<Point2D> pointer = c.pointer().apply(truth);
        for (int i = 0; i < c.tablet().size(); i++) {
            fit.add(c.tablet().get(i).getX(), c.tablet().get(i).getY(), pointer.get(i).getX(), pointer.get(i).getY());
        }
        AffineTransform map = fit.trusted();
        if (!c.fits()) {
            assertNull(map, "rms " + fit.rmsError());
            return;
        }
        assertNotNull(map, "rms " + fit.rmsError());
        for (Point2D at : grid(5, 5, 4000, 2000, 20000, 16000)) {   // where the pen went
            Point2D expected = c.truth().transform(at, null);
            Point2D fitted = map.transform(at, null);
            assertEquals(expected.getX(), fitted.getX(), c.tolerance(), "x at " + at);
            assertEquals(expected.getY(), fitted.getY(), c.tolerance(), "y at " + at);
        }
    }

    @Test
    void writingSmallForLongKeepsTheFitOnceItHolds() {
        // A hover over the tablet, then a signature's worth of pairs, and far more, all in a
        // box of 24 by 24 pixels: the fit keeps holding, on the pairs from before.
        AffineFit fit = new AffineFit();
        for (Point2D at : grid(8, 8, 2000, 1500, 22000, 16500)) {
            addRounded(fit, at);
        }
        assertNotNull(fit.trusted());
        Random hand = new Random(3);
        for (int i = 0; i < 20 * AffineFit.CAPACITY; i++) {
            addRounded(fit, new Point2D.Double(12000 + hand.nextInt(560), 9000 + hand.nextInt(560)));
            assertNotNull(fit.trusted(), "after " + (i + 1) + " pairs of small writing");
        }
        Point2D corner = fit.trusted().transform(new Point2D.Double(22000, 1500), null);
        Point2D truth = TABLET_TO_SCREEN.transform(new Point2D.Double(22000, 1500), null);
        assertEquals(truth.getX(), corner.getX(), 1.0, "still right far from the writing");
        assertEquals(truth.getY(), corner.getY(), 1.0);
    }

    static void addRounded(AffineFit fit, Point2D at) {
        Point2D screen = TABLET_TO_SCREEN.transform(at, null);
        fit.add(at.getX(), at.getY(), Math.floor(screen.getX()) + 0.5, Math.floor(screen.getY()) + 0.5);
    }

    @Test
    void afterClearItLearnsAnotherScreen() {
        AffineFit fit = new AffineFit();
        AffineTransform other = new AffineTransform(1920.0 / 24000, 0, 0, -1080.0 / 18000, 0, 1079.0);
        List<Point2D> points = spiral(AffineFit.CAPACITY);
        for (Point2D at : points) {
            Point2D screen = TABLET_TO_SCREEN.transform(at, null);
            fit.add(at.getX(), at.getY(), screen.getX(), screen.getY());
        }
        assertNotNull(fit.trusted());
        fit.clear();
        assertNull(fit.trusted());
        assertEquals(0, fit.pairs());
        for (Point2D at : points) {
            Point2D screen = other.transform(at, null);
            fit.add(at.getX(), at.getY(), screen.getX(), screen.getY());
        }
        Point2D corner = fit.trusted().transform(new Point2D.Double(24000, 0), null);
        assertEquals(1920, corner.getX(), 1e-6);
        assertEquals(1079, corner.getY(), 1e-6);
    }

    static List<Point2D> grid(int columns, int rows, double x0, double y0, double x1, double y1) {
        List<Point2D> points = new ArrayList<>();
        for (int row = 0; row < rows; row++) {
            for (int column = 0; column < columns; column++) {
                points.add(new Point2D.Double(x0 + (x1 - x0) * column / (columns - 1),
                        y0 + (y1 - y0) * row / (rows - 1)));
            }
        }
        return points;
    }

    static List<Point2D> line(int count, double x0, double y0, double x1, double y1) {
        List<Point2D> points = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            points.add(new Point2D.Double(x0 + (x1 - x0) * i / (count - 1), y0 + (y1 - y0) * i / (count - 1)));
        }
        return points;
    }

    /** Along the tablet's diagonal, each point off it by up to {@code off} units either way. */
    static List<Point2D> nearLine(int count, double off) {
        List<Point2D> points = new ArrayList<>();
        Random hand = new Random(11);
        for (int i = 0; i < count; i++) {
            double along = 2000 + 16000.0 * i / (count - 1);
            double across = (2 * hand.nextDouble() - 1) * off;
            points.add(new Point2D.Double(along + across, along * 0.75 - across));
        }
        return points;
    }

    /** Every other pair on a screen of half the scale, as if two maps were learned at once. */
    static UnaryOperator<List<Point2D>> twoScreens() {
        return screen -> {
            List<Point2D> pointer = new ArrayList<>();
            for (int i = 0; i < screen.size(); i++) {
                Point2D at = screen.get(i);
                pointer.add(i % 2 == 0 ? at : new Point2D.Double(at.getX() / 2, at.getY() / 2));
            }
            return pointer;
        };
    }

    /** A stroke that winds out from the middle, as a hand moves a pen. */
    static List<Point2D> spiral(int count) {
        List<Point2D> points = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            double turn = 6 * Math.PI * i / count;
            double radius = 1000 + 7000.0 * i / count;
            points.add(new Point2D.Double(12000 + radius * Math.cos(turn), 9000 + radius * Math.sin(turn)));
        }
        return points;
    }

    static UnaryOperator<List<Point2D>> exact() {
        return screen -> screen;
    }

    /** The pointer a fraction of the way back toward the previous position. */
    static UnaryOperator<List<Point2D>> lagging(double fraction) {
        return on -> {
            List<Point2D> lagged = new ArrayList<>();
            for (int i = 0; i < on.size(); i++) {
                Point2D previous = on.get(Math.max(0, i - 1));
                lagged.add(new Point2D.Double(on.get(i).getX() + (previous.getX() - on.get(i).getX()) * fraction,
                        on.get(i).getY() + (previous.getY() - on.get(i).getY()) * fraction));
            }
            return lagged;
        };
    }

    /**
     * Whole pixels, rounded down as the X server does, at their centres, as the learned
     * mapping pairs them.
     */
    static UnaryOperator<List<Point2D>> rounded(UnaryOperator<List<Point2D>> pointer) {
        return screen -> pointer.apply(screen).stream()
                .map(at -> (Point2D) new Point2D.Double(Math.floor(at.getX()) + 0.5, Math.floor(at.getY()) + 0.5))
                .toList();
    }

    /** Relative mode: the pointer moves by the pen's steps, slowed and clamped to the screen. */
    static UnaryOperator<List<Point2D>> relative() {
        return screen -> {
            List<Point2D> pointer = new ArrayList<>();
            double x = 100;
            double y = 600;
            for (int i = 0; i < screen.size(); i++) {
                if (i > 0) {
                    x = Math.max(0, Math.min(1023, x + (screen.get(i).getX() - screen.get(i - 1).getX()) * 0.4));
                    y = Math.max(0, Math.min(767, y + (screen.get(i).getY() - screen.get(i - 1).getY()) * 0.4));
                }
                if (i % 40 == 39) {
                    x = Math.min(1023, x + 300);   // the pen lifted and put down elsewhere: the pointer stays
                }
                pointer.add(new Point2D.Double(Math.floor(x), Math.floor(y)));
            }
            return pointer;
        };
    }

    static UnaryOperator<List<Point2D>> strayAt(int index, Point2D elsewhere) {
        return screen -> {
            List<Point2D> pointer = new ArrayList<>(screen);
            pointer.set(index, elsewhere);
            return pointer;
        };
    }

    /** One pair {@code pixels} right of where the pen was. */
    static UnaryOperator<List<Point2D>> offBy(int index, double pixels) {
        return screen -> {
            List<Point2D> pointer = new ArrayList<>(screen);
            pointer.set(index, new Point2D.Double(screen.get(index).getX() + pixels, screen.get(index).getY()));
            return pointer;
        };
    }

    static UnaryOperator<List<Point2D>> still() {
        return screen -> screen.stream().map(at -> (Point2D) new Point2D.Double(512, 384)).toList();
    }

    /** A smooth distortion of a few pixels: the pointer follows the pen, but not affinely. */
    static UnaryOperator<List<Point2D>> bent() {
        Random noise = new Random(7);
        return screen -> screen.stream()
                .map(at -> (Point2D) new Point2D.Double(at.getX() + 12 * Math.sin(at.getY() / 60),
                        at.getY() + noise.nextInt(2)))
                .toList();
    }
}
