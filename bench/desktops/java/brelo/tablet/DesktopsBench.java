package brelo.tablet;

import brelo.tablet.internal.stream.DesktopTours;
import brelo.tablet.internal.stream.TourFigures;
import brelo.tablet.internal.stream.WorldRun;
import java.util.Locale;

/**
 * Figures of the learned mapping over desktops of one, two and three screens (the tours of
 * {@link DesktopTours}), in the stream's own virtual time: for each, the reports placed,
 * those placed wrongly, how far the right ones lay, and how long the first and the later
 * visits of a screen waited for a position. It runs the stream's loop against the tests'
 * world (PenWorld), so its figures follow from the code alone, not from the machine.
 */
public final class DesktopsBench {
    private DesktopsBench() {}

    public static void main(String[] args) throws InterruptedException {
        System.out.println("The learned mapping over desktops, in the stream's virtual time (200 reports a second)");
        for (DesktopTours.Tour tour : (Iterable<DesktopTours.Tour>) DesktopTours.all()::iterator) {
            TourFigures figures = TourFigures.of(WorldRun.of(tour.world()));
            System.out.printf(Locale.ROOT, "%s%n    %s%n", tour, figures.line());
        }
    }
}
