package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import brelo.tablet.sim.SimulatedDriver;
import java.awt.EventQueue;
import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** The pen stream on the simulated driver: what reaches the listener, where, and when it ends. */
@Timeout(30)
class PenStreamTest {
    static final int TIP = 1;
    static final String STREAM_THREAD = "Scribix pen stream";

    /** Everything the stream hands over, and on which thread. */
    static final class Recorder implements PenListener {
        final List<List<PenSample>> batches = new ArrayList<>();
        final List<Thread> threads = new ArrayList<>();
        RuntimeException failure;
        Thread failureThread;
        Runnable onSample = () -> {};

        @Override
        public void penSamples(List<PenSample> samples) {
            synchronized (this) {
                batches.add(List.copyOf(samples));
                threads.add(Thread.currentThread());
            }
            onSample.run();
        }

        @Override
        public synchronized void penStreamFailed(RuntimeException failed) {
            failure = failed;
            failureThread = Thread.currentThread();
        }

        synchronized List<PenSample> samples() {
            return batches.stream().flatMap(List::stream).toList();
        }

        synchronized RuntimeException failure() {
            return failure;
        }
    }

    final Recorder recorder = new Recorder();
    final PenStream stream = new PenStream(recorder);

    @BeforeEach
    void defaultDriver() {
        LibraryState.forgetCalibration();
        stream.setScreenMapping(ScreenMapping.desktopPixels());
    }

    @AfterEach
    void stopAndClose() {
        stream.stop();
        Scribix.closeTablet();
        SimulatedDriver.reset();
    }

    static void await(BooleanSupplier condition, String what) {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        while (!condition.getAsBoolean()) {
            if (System.nanoTime() > deadline) {
                fail("gave up waiting: " + what);
            }
            try {
                Thread.sleep(1);
            } catch (InterruptedException e) {
                throw new AssertionError(e);
            }
        }
    }

    static boolean streamThreadAlive() {
        return Thread.getAllStackTraces().keySet().stream()
                .anyMatch(thread -> thread.getName().equals(STREAM_THREAD) && thread.isAlive());
    }

    static void queue(int x, int y) {
        assertTrue(SimulatedDriver.queuePacket(TIP, 0, x, y, 0, 100, 0, 900));
    }

    /** Queues a packet and waits until the stream has taken it from the driver. */
    static void queueAndWaitForRead(int x, int y) {
        queue(x, y);
        await(() -> SimulatedDriver.queuedPackets() == 0, "the stream reads packet " + x);
    }

    /** Lets the stream poll a few more times, to show that nothing more comes. */
    static void letItPoll() throws InterruptedException {
        Thread.sleep(40);
    }

    @Test
    void everyReportReachesTheListenerOnceAndInOrderWithItsTime() throws InterruptedException {
        stream.start();
        long started = System.nanoTime();
        for (int i = 0; i < 40; i++) {
            queue(100 + 10 * i, 500 - i);
            int count = i + 1;
            await(() -> recorder.samples().size() >= count, "report " + i);
        }
        letItPoll();
        List<PenSample> samples = recorder.samples();
        assertEquals(40, samples.size(), "each report once: idle polls repeat nothing");
        long previous = started;
        for (int i = 0; i < samples.size(); i++) {
            PenSample sample = samples.get(i);
            assertEquals(100 + 10 * i, sample.packet().x(), "in order");
            assertEquals(500 - i, sample.packet().y());
            assertTrue(sample.nanoTime() >= previous, "read times never go back");
            previous = sample.nanoTime();
            assertEquals(sample.packet().x(), sample.screenX(), "desktop pixels: x as it is");
            assertEquals(sample.packet().y(), sample.screenY());
        }
        for (Thread thread : recorder.threads) {
            assertEquals(STREAM_THREAD, thread.getName());
        }
        assertTrue(recorder.batches.stream().allMatch(batch -> batch.size() == 1),
                "on its own thread, one report a call");
    }

    @Test
    void onTheEventThreadReportsComeInBatchesWithoutReordering() throws Exception {
        stream.setDeliveredOnEventThread(true);
        stream.start();
        CountDownLatch release = new CountDownLatch(1);
        EventQueue.invokeLater(() -> {
            try {
                release.await();   // the event thread is busy while the pen reports
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        });
        for (int i = 0; i < 10; i++) {
            queueAndWaitForRead(i, 0);
        }
        release.countDown();
        await(() -> recorder.samples().size() == 10, "all ten on the event thread");
        letItPoll();
        assertEquals(1, recorder.batches.size(), "read while the event thread was busy: one batch");
        assertEquals(List.of(0, 1, 2, 3, 4, 5, 6, 7, 8, 9),
                recorder.samples().stream().map(sample -> sample.packet().x()).toList());
        assertTrue(recorder.threads.stream().allMatch(thread -> thread.getName().startsWith("AWT-EventQueue")),
                "every call on the event thread");
    }

    @ParameterizedTest(name = "on the event thread: {0}")
    @ValueSource(booleans = {false, true})
    void aReadFailureReachesTheListenerAndEndsTheStream(boolean onEventThread) {
        stream.setDeliveredOnEventThread(onEventThread);
        stream.start();
        queueAndWaitForRead(1, 1);
        await(() -> recorder.samples().size() == 1, "the report before the failure");
        Scribix.closeTablet();   // taken from under the stream: its next read fails
        await(() -> recorder.failure() != null, "the failure reaches the listener");
        assertEquals("Packet read error.", recorder.failure().getMessage());
        assertTrue(recorder.failure() instanceof ScribixException);
        assertEquals(onEventThread, recorder.failureThread.getName().startsWith("AWT-EventQueue"),
                "where the failure was heard: " + recorder.failureThread.getName());
        await(() -> !stream.isRunning() && !streamThreadAlive(), "the stream ends");
        assertEquals(1, recorder.samples().size(), "the report before the failure came first, once");
    }

    @Test
    void aDriverThatStopsAnsweringEndsAnIdleStream() {
        stream.setIdleTimes(TimeUnit.MILLISECONDS.toNanos(20), TimeUnit.MILLISECONDS.toNanos(50));
        stream.start();
        SimulatedDriver.setProbeAnswer(0);
        await(() -> recorder.failure() != null, "the failure reaches the listener");
        assertEquals(PenStream.DRIVER_GONE, recorder.failure().getMessage());
        await(() -> !streamThreadAlive(), "the stream ends");
        assertEquals(0, SimulatedDriver.openContexts(), "and closes its context");
    }

    @Test
    void aListenerThatThrowsEndsTheStreamAndHearsWhy() {
        IllegalStateException thrown = new IllegalStateException("the program's own fault");
        recorder.onSample = () -> {
            throw thrown;
        };
        stream.start();
        queue(5, 5);
        await(() -> recorder.failure() != null, "the listener's exception comes back to it");
        assertSame(thrown, recorder.failure());
        await(() -> !streamThreadAlive() && SimulatedDriver.openContexts() == 0, "the stream ends, closed");
    }

    @Test
    void aRefusedStartThrowsAndLeavesNothingRunning() {
        SimulatedDriver.setOpenHandle(0);
        ScribixException refused = assertThrows(ScribixException.class, stream::start);
        assertEquals("Could not initialize tablet.", refused.getMessage());
        assertFalse(stream.isRunning());
        await(() -> !streamThreadAlive(), "no stream thread left");
        SimulatedDriver.reset();
        stream.start();   // and it can start once the driver agrees
        assertTrue(stream.isRunning());
    }

    @Test
    void stopReturnsOnceTheThreadHasEndedAndTheContextIsClosed() throws InterruptedException {
        stream.start();
        assertEquals(1, SimulatedDriver.openContexts());
        assertThrows(IllegalStateException.class, stream::start, "one run at a time");
        queueAndWaitForRead(1, 1);
        stream.stop();
        assertFalse(streamThreadAlive(), "ended when stop returned");
        assertEquals(0, SimulatedDriver.openContexts(), "closed when stop returned");
        int before = recorder.samples().size();
        queue(2, 2);
        letItPoll();
        assertEquals(before, recorder.samples().size(), "nothing after stop");
        stream.stop();   // again: nothing to do
        stream.start();
        queue(3, 3);
        await(() -> !recorder.samples().isEmpty() && recorder.samples().get(recorder.samples().size() - 1)
                .packet().x() == 3, "a restarted stream reports again");
        assertNull(recorder.failure(), "no failure on the way");
    }

    @Test
    void stopFromTheListenerOnTheStreamsThreadDoesNotWaitForItself() {
        recorder.onSample = stream::stop;
        stream.start();
        queue(1, 1);
        await(() -> !streamThreadAlive(), "the stream ends once the listener returns");
        assertEquals(0, SimulatedDriver.openContexts());
        assertFalse(stream.isRunning());
        assertNull(recorder.failure());
    }

    @Test
    void positionsAppearOnceTheFitWithThePointerHolds() throws InterruptedException {
        // The pointer follows the pen as in absolute mode: tablet 0..24000 x 0..18000, y
        // upward, onto 1024 x 768, rounded down.
        AffineTransform tabletToScreen = new AffineTransform(1024.0 / 24000, 0, 0, -768.0 / 18000, 0, 767);
        Point2D[] pointer = {new Point2D.Double()};
        PointerMapping learned = new PointerMapping(() -> pointer[0]);
        stream.setScreenMapping(learned);
        stream.start();
        for (int row = 0; row < 8 && !stream.isScreenPositionKnown(); row++) {
            for (int column = 0; column < 8; column++) {
                int x = 1500 + 3000 * column;
                int y = 1000 + 2200 * row;
                Point2D on = tabletToScreen.transform(new Point2D.Double(x, y), null);
                pointer[0] = new Point2D.Double(Math.floor(on.getX()), Math.floor(on.getY()));
                queueAndWaitForRead(x, y);
                Thread.sleep(5);   // still long enough to be paired
            }
        }
        assertTrue(stream.isScreenPositionKnown(), "the fit holds after hovering over the tablet");
        assertFalse(recorder.samples().get(0).hasScreenPosition(), "none before it held");
        assertTrue(Double.isNaN(recorder.samples().get(0).screenX()));
        int before = recorder.samples().size();
        queue(12000, 9000);
        await(() -> recorder.samples().size() > before, "one more report");
        PenSample last = recorder.samples().get(before);
        assertTrue(last.hasScreenPosition());
        // Where the pen is (512, 383), and the pointer at most a pixel from it, rounded down.
        assertEquals(512, last.screenX(), 1.0);
        assertEquals(383, last.screenY(), 1.0);
    }
}
