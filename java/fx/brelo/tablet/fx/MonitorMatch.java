package brelo.tablet.fx;

import java.awt.geom.Point2D;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;

/**
 * Which JavaFX screen is which AWT screen's monitor, and a place in one's coordinates in the
 * other's. Within one monitor both toolkits' screen coordinates are affine in its device
 * pixels (origin plus device pixels over the scale), so for the same monitor
 * {@code fx = fxOrigin + (awt − awtOrigin) · awtScale / fxScale}, exactly, whatever the
 * device origin: on Windows, where AWT keeps each monitor's device origin and scales only
 * its size while JavaFX lays the monitors out its own way (each attached to a neighbour's
 * edge, no gaps: GlassScreen.cpp's anchoring), and on GTK, where both scale origins too.
 *
 * <p>The two lists name no monitor, so monitors are matched by what both tell alike: the
 * size in device pixels (each toolkit rounds it to whole units of its own, so it agrees to a
 * unit's device pixels). Monitors of the same size go, nearest first, by where their origins
 * lie scaled to device pixels: exact on GTK; on Windows, where no JavaFX origin is a device
 * origin, still the nearest for screens side by side.
 */
final class MonitorMatch {
    private MonitorMatch() {}

    /**
     * One screen as a toolkit lists it: its bounds in that toolkit's coordinates and how many
     * device pixels one unit holds.
     *
     * @param x the left edge
     * @param y the top edge
     * @param width the width
     * @param height the height
     * @param scaleX device pixels per unit across
     * @param scaleY device pixels per unit down
     */
    record Area(double x, double y, double width, double height, double scaleX, double scaleY) {
        boolean holds(double atX, double atY) {
            return atX >= x && atY >= y && atX < x + width && atY < y + height;
        }

        boolean sameSizeAs(Area other) {
            double unit = Math.max(Math.max(scaleX, scaleY), Math.max(other.scaleX, other.scaleY));
            return Math.abs(width * scaleX - other.width * other.scaleX) <= unit
                    && Math.abs(height * scaleY - other.height * other.scaleY) <= unit;
        }

        /** How far apart the two origins lie scaled to device pixels. */
        double scaledOriginDistance(Area other) {
            return Math.hypot(x * scaleX - other.x * other.scaleX, y * scaleY - other.y * other.scaleY);
        }

        double overlap(double otherX, double otherY, double otherWidth, double otherHeight) {
            double across = Math.min(x + width, otherX + otherWidth) - Math.max(x, otherX);
            double down = Math.min(y + height, otherY + otherHeight) - Math.max(y, otherY);
            return across > 0 && down > 0 ? across * down : 0;
        }
    }

    /** For each AWT screen, the index of the JavaFX screen of the same monitor; -1 where none is. */
    static int[] sameMonitors(List<Area> awt, List<Area> fx) {
        record Candidate(int awt, int fx, double distance) {}
        List<Candidate> candidates = new ArrayList<>();
        for (int a = 0; a < awt.size(); a++) {
            for (int f = 0; f < fx.size(); f++) {
                if (awt.get(a).sameSizeAs(fx.get(f))) {
                    candidates.add(new Candidate(a, f, awt.get(a).scaledOriginDistance(fx.get(f))));
                }
            }
        }
        candidates.sort(Comparator.comparingDouble(Candidate::distance));
        int[] match = new int[awt.size()];
        java.util.Arrays.fill(match, -1);
        boolean[] taken = new boolean[fx.size()];
        for (Candidate candidate : candidates) {
            if (match[candidate.awt()] < 0 && !taken[candidate.fx()]) {
                match[candidate.awt()] = candidate.fx();
                taken[candidate.fx()] = true;
            }
        }
        return match;
    }

    /** A place in an AWT screen's coordinates, in those of the JavaFX screen of the same monitor. */
    static Point2D.Double toFx(Area awt, Area fx, double x, double y) {
        return new Point2D.Double(fx.x() + (x - awt.x()) * awt.scaleX() / fx.scaleX(),
                fx.y() + (y - awt.y()) * awt.scaleY() / fx.scaleY());
    }

    /** The screen that holds most of a window's rectangle; -1 where none holds any of it. */
    static int holdingMost(List<Area> screens, double x, double y, double width, double height) {
        int best = -1;
        double most = 0;
        for (int i = 0; i < screens.size(); i++) {
            double overlap = screens.get(i).overlap(x, y, width, height);
            if (overlap > most) {
                most = overlap;
                best = i;
            }
        }
        return best;
    }
}
