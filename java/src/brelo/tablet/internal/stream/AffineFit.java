package brelo.tablet.internal.stream;

import java.awt.geom.AffineTransform;

/**
 * A least-squares fit of screen positions as an affine function of tablet positions, over
 * the most recent pairs, with the tests that say whether it can be trusted.
 *
 * <p>Each screen axis is fitted on its own: {@code sx = a·x + b·y + c} and
 * {@code sy = d·x + e·y + f}, so a flipped, swapped, scaled or rotated tablet is all one
 * map. The tablet coordinates are centred on their mean before the normal equations are
 * formed, which keeps the sums small: tablet ranges reach 262144, whose square over a few
 * hundred pairs is still exact in a double.
 *
 * <p>It keeps the latest {@link #CAPACITY} pairs, but not strictly oldest first: once full,
 * a new pair replaces the oldest pair within {@link #CROWDED_PIXELS} of it on the screen,
 * and only where there is none the oldest of all. So the pen writing small for a long time
 * (a signature in a box of a few dozen pixels) renews the pairs in that box and keeps those
 * from where it went before, and the spread that the fit needs stays.
 *
 * <p>The fit is trusted only when all of these hold, so that a position is never wrong:
 * <ul>
 *   <li>at least {@link #MIN_PAIRS} pairs;
 *   <li>the pen moved in both directions: the screen positions spread at least
 *       {@link #MIN_SPREAD_PIXELS} (standard deviation) on each axis, and the tablet
 *       positions do not lie along one line;
 *   <li>the map explains every pair: a root-mean-square error of at most
 *       {@link #MAX_RMS_PIXELS} and no pair further than {@link #MAX_ERROR_PIXELS} from it.
 *       A pointer rounded to whole pixels is off by up to one pixel; one that does not
 *       follow the pen (a tablet in relative mode, a mouse moved by hand) is off by far more.
 * </ul>
 */
final class AffineFit {
    static final int CAPACITY = 256;
    static final int MIN_PAIRS = 32;
    static final double MIN_SPREAD_PIXELS = 16;
    static final double MAX_RMS_PIXELS = 1.0;
    static final double MAX_ERROR_PIXELS = 3.5;
    /** A new pair this close to an older one on the screen, in pixels, may replace it. */
    static final double CROWDED_PIXELS = MIN_SPREAD_PIXELS;
    /** Tablet positions whose correlation is beyond this lie along a line. */
    private static final double MAX_CORRELATION = 0.98;

    private final double[] tabletX = new double[CAPACITY];
    private final double[] tabletY = new double[CAPACITY];
    private final double[] screenX = new double[CAPACITY];
    private final double[] screenY = new double[CAPACITY];
    private int count;   // pairs 0..count-1, oldest first
    private AffineTransform trusted;
    private double rmsError = Double.NaN;

    /** Adds one pair, making room when full (see above), and fits again. */
    void add(double x, double y, double sx, double sy) {
        if (count == CAPACITY) {
            remove(replacedBy(sx, sy));
        }
        tabletX[count] = x;
        tabletY[count] = y;
        screenX[count] = sx;
        screenY[count] = sy;
        count++;
        int worst = refit();
        if (trusted == null && worst >= 0) {
            // Would the map hold without its worst pair? Then that pair came at a moment
            // when something else held the pointer, and it goes, so that it cannot keep the
            // fit from holding for the next 256 pairs.
            double[] kept = {tabletX[worst], tabletY[worst], screenX[worst], screenY[worst]};
            remove(worst);
            refit();
            if (trusted == null) {
                insert(worst, kept);
                refit();
            }
        }
    }

    /** The oldest pair within {@link #CROWDED_PIXELS} of (sx, sy), or else the oldest. */
    private int replacedBy(double sx, double sy) {
        for (int i = 0; i < count; i++) {   // oldest first
            if (Math.hypot(screenX[i] - sx, screenY[i] - sy) <= CROWDED_PIXELS) {
                return i;
            }
        }
        return 0;
    }

    private void insert(int index, double[] pair) {
        int after = count - index;
        System.arraycopy(tabletX, index, tabletX, index + 1, after);
        System.arraycopy(tabletY, index, tabletY, index + 1, after);
        System.arraycopy(screenX, index, screenX, index + 1, after);
        System.arraycopy(screenY, index, screenY, index + 1, after);
        tabletX[index] = pair[0];
        tabletY[index] = pair[1];
        screenX[index] = pair[2];
        screenY[index] = pair[3];
        count++;
    }

    /** Removes pair {@code index}, keeping the others in the order they came. */
    private void remove(int index) {
        int after = count - index - 1;
        System.arraycopy(tabletX, index + 1, tabletX, index, after);
        System.arraycopy(tabletY, index + 1, tabletY, index, after);
        System.arraycopy(screenX, index + 1, screenX, index, after);
        System.arraycopy(screenY, index + 1, screenY, index, after);
        count--;
    }

    /** Forgets every pair: what came before no longer describes the pen. */
    void clear() {
        count = 0;
        trusted = null;
        rmsError = Double.NaN;
    }

    int pairs() {
        return count;
    }

    /** The map when it is trusted, otherwise {@code null}. */
    AffineTransform trusted() {
        return trusted;
    }

    /** The root-mean-square distance of the pairs from the last fit, in pixels. */
    double rmsError() {
        return rmsError;
    }

    /** The distance in pixels between a pair and the trusted map; NaN with none. */
    double errorOf(double x, double y, double sx, double sy) {
        if (trusted == null) {
            return Double.NaN;
        }
        double[] point = {x, y};
        trusted.transform(point, 0, point, 0, 1);
        return Math.hypot(point[0] - sx, point[1] - sy);
    }

    /**
     * Fits the pairs; when enough of them spread far enough but the map does not explain
     * them all, returns the index of the pair furthest from it, otherwise -1.
     */
    private int refit() {
        trusted = null;
        rmsError = Double.NaN;
        if (count < 3) {
            return -1;
        }
        double meanX = mean(tabletX);
        double meanY = mean(tabletY);
        double meanSx = mean(screenX);
        double meanSy = mean(screenY);
        double xx = 0;
        double xy = 0;
        double yy = 0;
        double sxSpread = 0;
        double sySpread = 0;
        for (int i = 0; i < count; i++) {
            double dx = tabletX[i] - meanX;
            double dy = tabletY[i] - meanY;
            xx += dx * dx;
            xy += dx * dy;
            yy += dy * dy;
            sxSpread += (screenX[i] - meanSx) * (screenX[i] - meanSx);
            sySpread += (screenY[i] - meanSy) * (screenY[i] - meanSy);
        }
        // With centred tablet coordinates the constant term drops out of the normal
        // equations: [xx xy; xy yy] (a, b) = (Σ dx·ds, Σ dy·ds).
        double determinant = xx * yy - xy * xy;
        if (xx <= 0 || yy <= 0 || determinant <= 0) {
            return -1;
        }
        double[] alongX = solve(xx, xy, yy, determinant, screenX, meanSx, meanX, meanY);
        double[] alongY = solve(xx, xy, yy, determinant, screenY, meanSy, meanX, meanY);
        AffineTransform map = new AffineTransform(alongX[0], alongY[0], alongX[1], alongY[1],
                meanSx - alongX[0] * meanX - alongX[1] * meanY,
                meanSy - alongY[0] * meanX - alongY[1] * meanY);

        double squares = 0;
        double worst = 0;
        int worstAt = -1;
        double[] point = new double[2];
        for (int i = 0; i < count; i++) {
            point[0] = tabletX[i];
            point[1] = tabletY[i];
            map.transform(point, 0, point, 0, 1);
            double error = Math.hypot(point[0] - screenX[i], point[1] - screenY[i]);
            squares += error * error;
            if (error > worst) {
                worst = error;
                worstAt = i;
            }
        }
        rmsError = Math.sqrt(squares / count);

        double correlation = Math.abs(xy) / Math.sqrt(xx * yy);
        boolean spread = Math.sqrt(sxSpread / count) >= MIN_SPREAD_PIXELS
                && Math.sqrt(sySpread / count) >= MIN_SPREAD_PIXELS && correlation <= MAX_CORRELATION;
        if (count < MIN_PAIRS || !spread) {
            return -1;
        }
        if (rmsError <= MAX_RMS_PIXELS && worst <= MAX_ERROR_PIXELS) {
            trusted = map;
            return -1;
        }
        return worstAt;
    }

    /** The coefficients (a, b) of one screen axis, by Cramer's rule on the centred sums. */
    private double[] solve(double xx, double xy, double yy, double determinant, double[] screen,
            double meanScreen, double meanX, double meanY) {
        double xs = 0;
        double ys = 0;
        for (int i = 0; i < count; i++) {
            double ds = screen[i] - meanScreen;
            xs += (tabletX[i] - meanX) * ds;
            ys += (tabletY[i] - meanY) * ds;
        }
        return new double[] {(xs * yy - ys * xy) / determinant, (ys * xx - xs * xy) / determinant};
    }

    private double mean(double[] values) {
        double sum = 0;
        for (int i = 0; i < count; i++) {
            sum += values[i];
        }
        return sum / count;
    }
}
