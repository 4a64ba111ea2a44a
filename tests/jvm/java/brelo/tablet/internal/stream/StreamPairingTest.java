package brelo.tablet.internal.stream;

import static brelo.tablet.internal.stream.PenWorld.MS;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.PenStream;
import brelo.tablet.PenStreamTest;
import brelo.tablet.internal.stream.PenWorld.Frame;
import brelo.tablet.TestAccess;
import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Consumer;
import java.util.function.LongUnaryOperator;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The stream's own loop with the learned mapping, in a virtual time where the test says
 * when the pen reports, when the stream's thread wakes and how the pointer follows the pen
 * ({@link PenWorld}): positions come once the fit holds however late the thread wakes, and
 * none is ever wrong.
 */
@Timeout(120)
class StreamPairingTest {
    /** Off by more than this, a position is wrong; right ones lie well within. */
    static final double WRONG_PIXELS = AffineFit.MAX_ERROR_PIXELS;
    /**
     * How far positions may lie from where the pen truly is, on average: the fit of whole
     * pixels paired with their centres comes within a tenth of a pixel of the truth, so a
     * place shifted by half a pixel or more (the pointer's corner fitted instead of its
     * centre) fails. The worst, from the first fits of a few dozen rounded pairs, stays
     * within a pixel.
     */
    static final double PIXEL_CENTRE_PIXELS = 0.25;
    static final double WORST_PIXELS = 1.0;

    /** Fails unless every position is where the pen was, to the centre of its pixel. */
    static void placesArePixelCentres(WorldRun run) {
        assertTrue(run.meanError() <= PIXEL_CENTRE_PIXELS && run.worstError() <= WORST_PIXELS, "positions where"
                + " the pen was: mean " + run.meanError() + " px, worst " + run.worstError() + " px over "
                + run.placed().size());
    }

    /** One world: the pen's frames, what else is true there, and how long it runs. */
    record World(String name, List<Frame> frames, long end, Consumer<PenWorld> setUp) {
        PenWorld make() {
            PenWorld world = new PenWorld(frames, end);
            setUp.accept(world);
            return world;
        }

        @Override
        public String toString() {
            return name;
        }
    }

    static final long START = 100 * MS;

    static List<Frame> hoverAllOver(int rate, double seconds) {
        return PenWorld.along(START, rate, seconds, PenWorld.ALL_OVER);
    }

    /** 1.5 s of hovering all over the tablet at 200 Hz, then from {@code at} the pen on a path. */
    static List<Frame> hoverThen(long at, double seconds, PenWorld.Path path) {
        List<Frame> frames = new ArrayList<>(hoverAllOver(200, 1.5));
        frames.addAll(PenWorld.along(at, 200, seconds, path));
        return frames;
    }

    /** A thread on a busy machine: woken 1 to 40 ms late at random, the same every run. */
    static LongUnaryOperator busyMachine(long seed) {
        Random random = new Random(seed);
        return nanos -> nanos + (1 + random.nextInt(40)) * MS;
    }

    static Stream<World> penThatNeverRests() {
        return Stream.of(
                new World("200 Hz, polls on time", hoverAllOver(200, 2), START + 2100 * MS, world -> {}),
                new World("200 Hz, polls 15.6 ms apart as on Windows' default timer", hoverAllOver(200, 2),
                        START + 2100 * MS, world -> world.wakeAfter = PenWorld.WINDOWS_DEFAULT_TIMER),
                new World("400 Hz, the thread woken 1 to 40 ms late", hoverAllOver(400, 2), START + 2100 * MS,
                        world -> world.wakeAfter = busyMachine(21)),
                new World("133 Hz, questions to the pointer taking 3 ms", hoverAllOver(133, 2), START + 2100 * MS,
                        world -> world.questionNanos = 3 * MS),
                // Where the answer is the pointer's place as the question starts, a report that
                // comes while it is on its way is newer than the answer: paired with it, it
                // would be a frame's step from its place.
                new World("200 Hz, the pointer answering as a 3 ms question starts", hoverAllOver(200, 2),
                        START + 2100 * MS, world -> {
                            world.questionNanos = 3 * MS;
                            world.pointerLag = world.questionNanos;
                        }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("penThatNeverRests")
    void theFitHoldsWhileThePenMovesHoweverLateTheThreadWakes(World setting) throws InterruptedException {
        WorldRun outcome = WorldRun.of(setting.make());
        assertTrue(outcome.mapping().isKnown(), "the fit holds by the end; rms " + outcome.mapping().rmsError());
        assertTrue(outcome.firstPlacedAt() < START + 1500 * MS,
                "positions within 1.5 s of the pen's coming: " + (outcome.firstPlacedAt() - START) / MS + " ms");
        assertFalse(outcome.samples().get(0).hasScreenPosition(), "none before the fit held");
        assertFalse(outcome.mapping().pointerLags(), "a pointer that follows the pen, taken for one that lags");
        placesArePixelCentres(outcome);
        int placedAfter = 0;
        for (PenSample sample : outcome.samples()) {
            if (sample.nanoTime() > outcome.firstPlacedAt()) {
                placedAfter += sample.hasScreenPosition() ? 0 : 1;
            }
        }
        assertEquals(0, placedAfter, "once known, every report has a position");
    }

    /** A 400 Hz pen whose every question to the pointer takes longer than a frame: each finds a newer report. */
    static PenWorld questionsLongerThanAFrame() {
        PenWorld world = new PenWorld(hoverAllOver(400, 1), START + 1100 * MS);
        world.questionNanos = 3 * MS;
        return world;
    }

    @Test
    void questionsThatEachFindANewerReportStopAtTheirLimitInAPollAndPairNothing() throws InterruptedException {
        PenWorld world = questionsLongerThanAFrame();
        WorldRun outcome = WorldRun.of(world);   // fails on a failure of the stream's thread
        // A report, and one more after each question until they stop.
        assertEquals(PointerPairing.QUESTIONS_PER_POLL + 1, world.mostReportsInAPoll, "reports read in one poll");
        assertEquals(world.reportsRead, outcome.samples().size(), "every report read delivered");
        for (int i = 1; i < outcome.samples().size(); i++) {
            assertTrue(outcome.samples().get(i).nanoTime() >= outcome.samples().get(i - 1).nanoTime(), "in order");
        }
        assertTrue(outcome.placed().isEmpty(), "no answer was a report's own place: no position");
    }

    @Test
    void aListenerThatStopsTheStreamInItsFirstCallGetsNoMoreOfThatPoll() throws InterruptedException {
        // Its first poll reads a report, and one more after each question: four, handed
        // to the listener one at a time.
        PenWorld world = questionsLongerThanAFrame();
        AtomicInteger calls = new AtomicInteger();
        PenStream[] stream = new PenStream[1];
        PenListener stopsAtOnce = new PenListener() {
            @Override
            public void penSamples(List<PenSample> samples) {
                calls.incrementAndGet();
                stream[0].stop();
            }

            @Override
            public void penStreamFailed(RuntimeException failure) {
                world.failed(failure);
            }
        };
        stream[0] = TestAccess.stream(stopsAtOnce, world, () -> world, new PointerMapping(world, world, world.rules()));
        stream[0].start();
        PenStreamTest.await(() -> !stream[0].isRunning(), "the stream ends once the listener returns");
        assertEquals(PointerPairing.QUESTIONS_PER_POLL + 1, world.reportsRead, "reports read in that poll");
        assertEquals(1, calls.get(), "calls of the listener");
    }

    @Test
    void pollsOnTimeLoseNoReportAndOnWindowsDefaultTimerTheyWould() throws InterruptedException {
        // What the timer costs in reports, never in positions: the same pen read on time,
        // and at 64 polls a second.
        for (boolean windowsTimer : new boolean[] {false, true}) {
            PenWorld world = new PenWorld(hoverAllOver(200, 1), START + 1100 * MS);
            if (windowsTimer) {
                world.wakeAfter = PenWorld.WINDOWS_DEFAULT_TIMER;
            }
            WorldRun outcome = WorldRun.of(world);
            int frames = world.frames.size();
            if (windowsTimer) {
                assertTrue(outcome.samples().size() < frames / 2, "a poll every 15.6 ms reads one report in three: "
                        + outcome.samples().size() + " of " + frames);
            } else {
                assertEquals(frames, outcome.samples().size(), "every report, on time");
            }
        }
    }

    /** A pen that hovers to 64 places over the tablet and rests at each for {@code restMs}. */
    static List<Frame> hoverOverAGrid(int restMs) {
        List<Frame> frames = new ArrayList<>();
        long at = START;
        for (int row = 0; row < 8; row++) {
            for (int column = 0; column < 8; column++) {
                int x = 2000 + column * 2700;
                int y = 1500 + row * 2100;
                for (int step = 2; step >= 0; step--) {   // coming in, in three frames
                    frames.add(new Frame(at, x - step * 150, y + step * 100, 0));
                    at += 5 * MS;
                }
                at += restMs * MS;
            }
        }
        return frames;
    }

    @Test
    void aPointerThatLagsThePenIsPairedOnlyWhereThePenRests() throws InterruptedException {
        // As a driver may move the cursor a moment after it queues the packet: each answer
        // right after a report shows the frame before. Where the pen rests, the pointer is
        // seen to catch up, and from then on only settled places are paired.
        PenWorld world = new PenWorld(hoverOverAGrid(12), START + 64 * 27 * MS + 50 * MS);
        world.pointerLag = 3 * MS / 2;
        WorldRun outcome = WorldRun.of(world);
        assertTrue(outcome.mapping().pointerLags(), "the pointer was seen to lag");
        assertTrue(outcome.mapping().isKnown(), "the fit holds from settled pairs; rms " + outcome.mapping().rmsError());
        placesArePixelCentres(outcome);
    }

    @Test
    void aPointerThatLagsAPenThatNeverRestsGivesNoWrongPosition() throws InterruptedException {
        PenWorld world = new PenWorld(hoverAllOver(200, 2), START + 2100 * MS);
        world.pointerLag = 8 * MS;   // more than a frame: every answer is of an earlier place
        WorldRun outcome = WorldRun.of(world);
        assertTrue(outcome.worstError() <= WORST_PIXELS, "a fit of lagging pairs holds only where they are close: worst "
                + outcome.worstError() + " px over " + outcome.placed().size());
    }

    @Test
    void aMouseMovedByHandGivesNoPosition() throws InterruptedException {
        Random hand = new Random(5);
        PenWorld world = new PenWorld(hoverOverAGrid(12), START + 64 * 27 * MS + 50 * MS) {
            @Override
            public synchronized Point2D location() {
                super.location();
                return new Point2D.Double(hand.nextInt(1024), hand.nextInt(768));
            }
        };
        WorldRun outcome = WorldRun.of(world);
        assertTrue(outcome.placed().isEmpty(), "no position from a pointer that does not follow the pen");
    }

    static final long SCREEN_CHANGE = START + 1200 * MS;

    /** Two seconds all over the tablet at 400 Hz; at 1.2 s the screen changes. */
    static World screenChangeWhileMoving(String name, boolean jvmSeesIt) {
        return new World(name, hoverAllOver(400, 2), START + 2100 * MS, world -> {
            // Half the scale, as xrandr or map-to-output would make it: the screen is
            // another size, or the tablet maps onto part of it.
            AffineTransform half = new AffineTransform(512.0 / 24000, 0, 0, -384.0 / 18000, 0, 384);
            VirtualDesktop smaller = new VirtualDesktop("one screen, 512×384", VirtualDesktop.Awt.X11,
                    List.of(VirtualDesktop.monitor(0, 0, 512, 384, 1)));
            world.change(SCREEN_CHANGE, jvmSeesIt ? smaller : VirtualDesktop.oneScreen(), half);
        });
    }

    static Stream<World> screenChanges() {
        return Stream.of(screenChangeWhileMoving("a change the JVM does not see", false),
                screenChangeWhileMoving("a change of the screens the JVM sees", true));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("screenChanges")
    void whenTheScreenChangesUnderAMovingPenPositionsStopWithinAPairsTime(World setting)
            throws InterruptedException {
        PenWorld world = setting.make();
        WorldRun outcome = WorldRun.of(world);
        assertTrue(outcome.firstPlacedAt() < SCREEN_CHANGE, "positions were known before the change");
        // The next question is due at most a pair's time after the last, at the next report.
        long lastWrong = outcome.placed().stream().filter(sample -> outcome.errorOf(sample) > WRONG_PIXELS)
                .mapToLong(PenSample::nanoTime).max().orElse(SCREEN_CHANGE);
        assertTrue(lastWrong - SCREEN_CHANGE <= PointerMapping.TRUSTED_PAIR_NANOS + 5 * MS,
                "wrong positions until " + (lastWrong - SCREEN_CHANGE) / 1e6 + " ms after the change");
        assertTrue(outcome.mapping().isKnown(), "learned anew by the end");
        PenSample last = outcome.samples().get(outcome.samples().size() - 1);
        assertTrue(outcome.errorOf(last) <= PIXEL_CENTRE_PIXELS, "and right: " + outcome.errorOf(last));
    }

    @Test
    void aPenBackAfterTheScreenChangedWhileItWasAwayGetsNoWrongPosition() throws InterruptedException {
        long back = START + 3000 * MS;
        PenWorld world = new PenWorld(hoverThen(back, 1.5, PenWorld.ALL_OVER), back + 1600 * MS);
        long change = START + 2000 * MS;
        // While the pen was away, the tablet mapped onto a smaller part of the screen,
        // elsewhere: nothing the JVM sees.
        world.change(change, VirtualDesktop.oneScreen(),
                new AffineTransform(0.8 * 1024 / 24000, 0, 0, -0.8 * 768 / 18000, 100, 700));
        WorldRun outcome = WorldRun.of(world);
        assertTrue(outcome.firstPlacedAt() < change, "known before");
        assertTrue(outcome.worstError() <= WRONG_PIXELS, "not even the first report back: worst "
                + outcome.worstError() + " px");
    }

    @Test
    void writingSmallForLongKeepsItsPositions() throws InterruptedException {
        // A second of hovering all over the tablet, then 20 s of a signature's small loops.
        long writing = START + 1600 * MS;
        PenWorld world = new PenWorld(hoverThen(writing, 20, PenWorld.SMALL_LOOPS), writing + 20_100 * MS);
        WorldRun outcome = WorldRun.of(world);
        List<PenSample> written = outcome.samples().stream().filter(sample -> sample.nanoTime() >= writing).toList();
        assertTrue(written.size() > 3000);
        assertTrue(written.stream().allMatch(PenSample::hasScreenPosition), "every report of the writing placed: "
                + written.stream().filter(sample -> !sample.hasScreenPosition()).count() + " not");
        placesArePixelCentres(outcome);
    }
}
