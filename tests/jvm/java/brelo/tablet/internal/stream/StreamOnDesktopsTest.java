package brelo.tablet.internal.stream;

import static brelo.tablet.internal.stream.PenWorld.MS;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.internal.stream.DesktopTours.Tour;
import brelo.tablet.PenSample;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The stream's own loop with the learned mapping over desktops of one, two and three screens
 * as the JDK lays them out on Windows and on X11 (mixed scales, gaps in AWT's coordinates,
 * the space that maps to no screen, screens added, removed and rescaled), each tour of
 * {@link DesktopTours} a row, in virtual time: no position is ever wrong, the right ones lie
 * where the pen was, a screen is learned on its first visit and places the pen at once on
 * every later one. DesktopsBench prints the same tours' figures.
 */
@Timeout(60)
class StreamOnDesktopsTest {
    /**
     * The pen's time over a screen before its first place: a third of a second and a little,
     * where one screen takes 155 ms on these tours (32 pairs, 5 ms apart, spread enough).
     */
    static final long FIRST_VISIT_NANOS = 400 * MS;
    /**
     * How far a right position may lie at worst: a screen at 125 or 150 % answers in cells of
     * one and two device pixels, so the first fits of a few dozen of them lie a little beyond
     * the pixel that one screen at 100 % keeps to (StreamPairingTest), before more pairs come.
     * On average they lie as close ({@link StreamPairingTest#PIXEL_CENTRE_PIXELS}).
     */
    static final double WORST_PIXELS = 1.5;

    static Stream<Tour> tours() {
        return DesktopTours.all();
    }

    static Stream<Tour> toursOverEveryScreen() {
        return DesktopTours.all().filter(Tour::learnsEveryScreen);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("tours")
    void noPositionIsWrongAndALearnedScreenPlacesThePenAtOnceOnEveryLaterVisit(Tour tour)
            throws InterruptedException {
        WorldRun run = WorldRun.of(tour.world());
        TourFigures figures = TourFigures.of(run);
        assertEquals(0, figures.wrong(), "wrong positions: " + figures.line());
        assertTrue(figures.meanError() <= StreamPairingTest.PIXEL_CENTRE_PIXELS && figures.maxError() <= WORST_PIXELS,
                "positions where the pen was: " + figures.line());
        assertEquals(List.of(), figures.laterVisits().stream().filter(wait -> wait != 0).toList(),
                "later visits that waited (ns): " + figures.line());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("toursOverEveryScreen")
    void everyScreenIsLearnedOnItsFirstVisit(Tour tour) throws InterruptedException {
        TourFigures figures = TourFigures.of(WorldRun.of(tour.world()));
        assertTrue(figures.firstPlaced().stream().allMatch(over -> over <= FIRST_VISIT_NANOS),
                "the pen's time over each screen before its first place: " + figures.line());
    }

    @Test
    void aScreenRescaledKeepsTheOthersFitAndIsLearnedAnew() throws InterruptedException {
        // The laptop goes from 200 % to 150 % while the pen is over the monitor: the monitor
        // keeps placing the pen, the laptop is learned again on the pen's next visit.
        WorldRun run = WorldRun.of(DesktopTours.aScaleChanged().world());
        long change = DesktopTours.START + 2400 * MS;
        List<PenSample> after = run.samples().stream().filter(sample -> sample.nanoTime() >= change).toList();
        List<PenSample> overTheMonitor = after.stream().takeWhile(sample -> run.world().monitorOf(sample) == 1)
                .toList();
        assertTrue(!overTheMonitor.isEmpty() && overTheMonitor.stream().allMatch(PenSample::hasScreenPosition),
                "the monitor's fit stayed: " + overTheMonitor.stream().filter(s -> !s.hasScreenPosition()).count()
                        + " of " + overTheMonitor.size() + " reports over it unplaced after the change");
        PenSample backOnTheLaptop = after.stream().filter(sample -> run.world().monitorOf(sample) == 0).findFirst()
                .orElseThrow();
        assertTrue(!backOnTheLaptop.hasScreenPosition(), "the laptop's fit went with its scale");
        assertEquals(0, TourFigures.of(run).wrong());
    }
}
