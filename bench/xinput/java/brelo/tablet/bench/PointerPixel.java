package brelo.tablet.bench;

import java.awt.MouseInfo;
import java.awt.Point;
import java.io.IOException;
import java.util.function.Supplier;

/**
 * Where the X server put the pointer: the pen is somewhere in that pixel, so a screen place
 * inside it is right, and one outside it is off by its distance from it.
 */
final class PointerPixel {
    /** Places on the tablet (its units) where the pen pauses to be checked. */
    private static final int[][] PAUSES = {{6000, 4500}, {18000, 13500}, {3000, 15000}, {21000, 2500},
        {12000, 9000}, {8000, 12000}, {16000, 6000}, {4000, 8000}};

    /**
     * What the pauses found: at how many of them a place was known, how many of those lay
     * inside the pointer's pixel, and how far the worst lay outside it.
     */
    record Pauses(int measured, int total, int inside, double most) {}

    private PointerPixel() {}

    /**
     * The pen moves to each pause and holds there; then the newest screen place (null while
     * none is known) is compared with the pointer's pixel.
     */
    static Pauses checkAtPauses(VirtualPen pen, Supplier<double[]> newestPlace)
            throws IOException, InterruptedException {
        int inside = 0;
        double most = 0;
        int measured = 0;
        for (int[] at : PAUSES) {
            pen.play("pause", "move " + at[0] + " " + at[1] + " 20", "hold 60");
            Thread.sleep(20);
            double[] place = newestPlace.get();
            if (place == null) {
                continue;
            }
            double error = distanceOutside(place[0], place[1]);
            inside += error == 0 ? 1 : 0;
            most = Math.max(most, error);
            measured++;
        }
        return new Pauses(measured, PAUSES.length, inside, most);
    }

    /** How far a screen place lies outside the pointer's pixel now; 0 inside it. */
    private static double distanceOutside(double screenX, double screenY) {
        Point pointer = MouseInfo.getPointerInfo().getLocation();
        double outsideX = Math.max(0, Math.max(pointer.x - screenX, screenX - (pointer.x + 1)));
        double outsideY = Math.max(0, Math.max(pointer.y - screenY, screenY - (pointer.y + 1)));
        return Math.hypot(outsideX, outsideY);
    }
}
