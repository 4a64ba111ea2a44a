package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import brelo.tablet.internal.stream.Delivery;
import brelo.tablet.internal.stream.PointerMapping;
import brelo.tablet.internal.stream.PollClock;
import brelo.tablet.internal.stream.PollLoop;
import brelo.tablet.internal.stream.Tablet;
import brelo.tablet.internal.stream.VirtualClock;
import brelo.tablet.sim.SimulatedDriver;
import java.awt.EventQueue;
import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.BooleanSupplier;
import java.util.function.Supplier;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The pen stream on the simulated driver: what reaches the listener, where, and when it ends.
 * Every wait is for the event that shows what the test looks for (a report read, delivered,
 * a thread waiting where it should); its bound only catches a hang.
 */
@Timeout(120)
public class PenStreamTest {
    static final int TIP = 1;
    static final String STREAM_THREAD = "Scribix pen stream";
    /** Far beyond the slowest wait seen on a loaded machine: a wait this long is a hang. */
    static final long HANG_SECONDS = 60;

    /** Everything the stream hands over, and on which thread. */
    static final class Recorder implements PenListener {
        final List<List<PenSample>> batches = new ArrayList<>();
        final List<Thread> threads = new ArrayList<>();
        RuntimeException failure;
        Thread failureThread;
        Runnable onSample = () -> {};
        Runnable onFailure = () -> {};
        /** Set once the test's stop() has returned: nothing may come after. */
        final AtomicBoolean stopReturned = new AtomicBoolean();
        final AtomicReference<String> afterStop = new AtomicReference<>();

        @Override
        public void penSamples(List<PenSample> samples) {
            if (stopReturned.get()) {
                afterStop.compareAndSet(null, samples.size() + " samples");
            }
            synchronized (this) {
                batches.add(List.copyOf(samples));
                threads.add(Thread.currentThread());
            }
            onSample.run();
        }

        @Override
        public void penStreamFailed(RuntimeException failed) {
            if (stopReturned.get()) {
                afterStop.compareAndSet(null, "the failure " + failed);
            }
            synchronized (this) {
                failure = failed;
                failureThread = Thread.currentThread();
            }
            onFailure.run();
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

    public static void await(BooleanSupplier condition, String what) {
        await(condition, () -> what);
    }

    /** Waits until the condition holds; fails, saying {@code what} it waited for, only on a hang. */
    static void await(BooleanSupplier condition, Supplier<String> what) {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(HANG_SECONDS);
        while (!condition.getAsBoolean()) {
            if (System.nanoTime() > deadline) {
                fail("gave up waiting: " + what.get());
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

    /** Queues a packet and waits until the stream has taken it from the driver, and that read has returned. */
    static void queueAndWaitForRead(int x, int y) {
        queue(x, y);
        await(() -> SimulatedDriver.queuedPackets() == 0, "the stream reads packet " + x);
        // A read drains the driver's queue until the driver has nothing more: a packet queued
        // before it returns is taken by the same read, and this one is lost. Every read holds
        // Scribix's lock, so this waits for the one in progress.
        synchronized (Scribix.class) {
            assertTrue(SimulatedDriver.queuedPackets() == 0);
        }
    }

    /** How often the stream has asked the driver for packets so far. */
    static long packetReads() {
        return java.util.Arrays.stream(SimulatedDriver.calls()).filter(call -> call == SimulatedDriver.WT_PACKETS_GET)
                .count();
    }

    /**
     * Lets the stream poll ten more times, counted at the driver, to show that nothing more
     * comes: however slowly the machine runs them, those polls have happened.
     */
    static void letItPoll() {
        long before = packetReads();
        await(() -> packetReads() >= before + 10, "ten more polls");
    }

    /** Whether {@code thread} waits, now, inside the method {@code method} of PenStream or its machinery. */
    static boolean waitingIn(Thread thread, String method) {
        if (thread.getState() != Thread.State.WAITING && thread.getState() != Thread.State.TIMED_WAITING) {
            return false;
        }
        for (StackTraceElement frame : thread.getStackTrace()) {
            if ((frame.getClassName().startsWith(PenStream.class.getName())
                    || frame.getClassName().startsWith(Delivery.class.getPackageName() + "."))
                    && frame.getMethodName().equals(method)) {
                return true;
            }
        }
        return false;
    }

    /**
     * Whether {@code thread} waits, now, in a monitor's {@code wait} that PenStream's
     * {@code method} called: where start waits for a stopping run to end, and nowhere else.
     */
    static boolean inMonitorWaitOf(Thread thread, String method) {
        StackTraceElement[] frames = thread.getStackTrace();
        int below = 0;
        while (below < frames.length && frames[below].getClassName().equals("java.lang.Object")) {
            below++;
        }
        return below > 0 && below < frames.length && thread.getState() == Thread.State.WAITING
                && frames[below].getClassName().equals(PenStream.class.getName())
                && frames[below].getMethodName().equals(method);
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
        EventQueue.invokeAndWait(() -> {});   // whatever those polls handed over has run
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
        stream.setIdleTimes(TimeUnit.MILLISECONDS.toNanos(20), TimeUnit.MILLISECONDS.toNanos(50),
                PenStream.IDLE_POLL_NANOS);
        stream.start();
        SimulatedDriver.setProbeAnswer(0);
        await(() -> recorder.failure() != null, "the failure reaches the listener");
        assertEquals(PollLoop.DRIVER_GONE, recorder.failure().getMessage());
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
        assertEquals(before, recorder.samples().size(), "nothing after stop: no thread is left to read it");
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
        // As the X server does, the pointer moves and the report is queued in one step, which
        // no question to the pointer comes between.
        Object xServer = new Object();
        Point2D[] pointer = {new Point2D.Double()};
        PointerMapping learned = new PointerMapping(() -> {
            synchronized (xServer) {
                return pointer[0];
            }
        });
        stream.setScreenMapping(new LearnedMapping(learned));
        stream.start();
        for (int row = 0; row < 8 && !stream.isScreenPositionKnown(); row++) {
            for (int column = 0; column < 8; column++) {
                int x = 1500 + 3000 * column + (7 * row + 5 * column) % 11 * 2;   // each at another
                int y = 1000 + 2200 * row + (3 * row + 7 * column) % 13 * 2;      // fraction of its pixel
                Point2D on = tabletToScreen.transform(new Point2D.Double(x, y), null);
                int count = recorder.samples().size() + 1;
                synchronized (xServer) {
                    pointer[0] = new Point2D.Double(Math.floor(on.getX()), Math.floor(on.getY()));
                    queue(x, y);
                }
                // Delivered once the stream has asked for the pointer and read again: the
                // next report comes only after that, so each is paired.
                await(() -> recorder.samples().size() == count, "report " + x + " " + y);
                Thread.sleep(5);   // the next question is due (one at most every 4 ms while learning)
            }
        }
        assertTrue(stream.isScreenPositionKnown(), "the fit holds after hovering over the tablet");
        assertFalse(recorder.samples().get(0).hasScreenPosition(), "none before it held");
        assertTrue(Double.isNaN(recorder.samples().get(0).screenX()));
        int before = recorder.samples().size();
        synchronized (xServer) {
            pointer[0] = new Point2D.Double(512, 383);   // where the pen goes, as in absolute mode
            queue(12000, 9000);
        }
        await(() -> recorder.samples().size() > before, "one more report");
        PenSample last = recorder.samples().get(before);
        assertTrue(last.hasScreenPosition());
        // Where the pen is (512, 383): the centre of the pointer's pixel was fitted, not its corner.
        assertEquals(512, last.screenX(), 0.2);
        assertEquals(383, last.screenY(), 0.2);
    }

    @Test
    void aStartRightAfterStopWaitsUntilTheOldRunHasClosedItsContext() throws InterruptedException {
        // The old run is still inside its listener, its context open, when another thread
        // calls start: that start waits, and the new run keeps the context it opened.
        CountDownLatch stopCalled = new CountDownLatch(1);
        CountDownLatch listenerMayReturn = new CountDownLatch(1);
        recorder.onSample = () -> {
            if (recorder.samples().size() == 1) {
                stream.stop();
                stopCalled.countDown();
                awaitLatch(listenerMayReturn);   // still on the old run's thread, its context open
            }
        };
        stream.start();
        queue(1, 1);
        await(() -> stopCalled.getCount() == 0, "the listener calls stop");
        assertTrue(stream.isRunning(), "stopping, not ended: its thread has not closed the context");
        AtomicReference<Throwable> startFailed = new AtomicReference<>();
        Thread starter = new Thread(() -> {
            try {
                stream.start();
            } catch (RuntimeException | Error failed) {
                startFailed.set(failed);
            }
        });
        starter.start();
        await(() -> inMonitorWaitOf(starter, "start") || !starter.isAlive(), "start called on another thread");
        assertTrue(starter.isAlive(), "start waits while the old run is in its listener; " + startFailed.get());
        listenerMayReturn.countDown();
        joinOrFail(starter);
        assertNull(startFailed.get(), "the waiting start");
        assertFalse(streamThreadsAlive() > 1, "the old run had ended before the new one started");
        queue(2, 2);
        await(() -> recorder.samples().size() == 2 || recorder.failure() != null, "the new run reads");
        assertNull(recorder.failure(), "the new run lost its context");
        assertEquals(1, SimulatedDriver.openContexts());
    }

    @Test
    void stoppedOnOneThreadAndStartedOnAnotherAsSoonAsItSaysSoTheNewRunKeepsItsContext() throws Exception {
        stream.start();
        for (int round = 0; round < 200; round++) {
            Thread stopper = new Thread(stream::stop);
            stopper.start();
            await(() -> !stream.isRunning(), "round " + round + ": stopped");
            assertEquals(0, SimulatedDriver.openContexts(), "round " + round + ": not running, so closed");
            stream.start();
            stopper.join();
            assertTrue(stream.isRunning(), "round " + round);
        }
        int before = recorder.samples().size();
        queue(7, 7);
        await(() -> recorder.samples().size() > before || recorder.failure() != null, "the last run reads");
        assertNull(recorder.failure());
    }

    @Test
    void startOnTheStreamsOwnThreadWhileItsRunStopsIsRefused() {
        AtomicReference<RuntimeException> refused = new AtomicReference<>();
        recorder.onSample = () -> {
            stream.stop();
            try {
                stream.start();
            } catch (IllegalStateException e) {
                refused.set(e);
            }
        };
        stream.start();
        queue(1, 1);
        await(() -> !streamThreadAlive(), "the run ends once the listener returns");
        assertTrue(refused.get() != null, "start was refused on the run's own thread");
        assertFalse(stream.isRunning());
        assertEquals(0, SimulatedDriver.openContexts());
        assertNull(recorder.failure(), "stopped: no failure to hear of");
    }

    @ParameterizedTest(name = "on the event thread: {0}")
    @ValueSource(booleans = {false, true})
    void whenTheListenerHearsOfAFailureTheRunHasEndedAndStartRestartsIt(boolean onEventThread) {
        stream.setDeliveredOnEventThread(onEventThread);
        AtomicReference<String> seen = new AtomicReference<>();
        recorder.onFailure = () -> {
            if (seen.get() == null) {
                seen.set("running " + stream.isRunning() + ", contexts " + SimulatedDriver.openContexts());
                stream.start();   // the obvious restart
            }
        };
        stream.start();
        Scribix.closeTablet();   // taken from under the stream: its next read fails
        await(() -> seen.get() != null, "the failure reaches the listener");
        assertEquals("running false, contexts 0", seen.get(), "a failure is final before the listener hears of it");
        await(stream::isRunning, "restarted from the listener");
        queue(4, 4);
        await(() -> !recorder.samples().isEmpty(), "the restarted stream reads");
        assertEquals(4, recorder.samples().get(0).packet().x());
    }

    @Test
    void anErrorFromTheListenerEndsTheRunReachesTheListenerAndThenTheThreadsHandler() throws Exception {
        AssertionError thrown = new AssertionError("the program's own check");
        AtomicReference<Throwable> uncaught = new AtomicReference<>();
        Thread.UncaughtExceptionHandler before = Thread.getDefaultUncaughtExceptionHandler();
        Thread.setDefaultUncaughtExceptionHandler((thread, error) -> uncaught.set(error));
        try {
            recorder.onSample = () -> {
                throw thrown;
            };
            stream.start();
            queue(5, 5);
            await(() -> recorder.failure() != null, "the error comes back to the listener");
            assertSame(thrown, recorder.failure().getCause());
            assertTrue(recorder.failure().getMessage().contains("the program's own check"), recorder.failure().getMessage());
            await(() -> uncaught.get() != null, "and on to the thread's handler");
            assertSame(thrown, uncaught.get());
            assertFalse(stream.isRunning());
            assertEquals(0, SimulatedDriver.openContexts());
        } finally {
            Thread.setDefaultUncaughtExceptionHandler(before);
        }
    }

    @Test
    void onTheEventThreadAListenerThatThrowsOnABatchStillHearsTheFailureThatEndedIt() throws Exception {
        // As any listener on the event thread: what it throws goes to the thread's handler,
        // and the event thread goes on. The run's failure, queued in the same batch, is not
        // lost with it.
        RuntimeException thrown = new IllegalStateException("the program's own fault");
        recorder.onSample = () -> {
            throw thrown;
        };
        AtomicReference<Throwable> uncaught = new AtomicReference<>();
        Thread.UncaughtExceptionHandler before = Thread.getDefaultUncaughtExceptionHandler();
        Thread.setDefaultUncaughtExceptionHandler((thread, error) -> uncaught.set(error));
        try {
            stream.setDeliveredOnEventThread(true);
            stream.start();
            CountDownLatch release = new CountDownLatch(1);
            EventQueue.invokeLater(() -> awaitLatch(release));   // busy while the run reads and fails
            queueAndWaitForRead(1, 1);
            Scribix.closeTablet();   // its next read fails
            await(() -> !streamThreadAlive(), "the run fails, its failure handed over");
            release.countDown();
            EventQueue.invokeAndWait(() -> {});   // the batch has been handed over
            assertEquals(1, recorder.samples().size(), "the report came");
            assertSame(thrown, uncaught.get(), "what the listener threw went to the event thread's handler");
            assertTrue(recorder.failure() instanceof ScribixException, "the failure came too: " + recorder.failure());
            assertFalse(stream.isRunning());
        } finally {
            Thread.setDefaultUncaughtExceptionHandler(before);
        }
    }

    /** A failure, or reports, queued for a busy event thread when stop is called. */
    @ParameterizedTest(name = "a failure queued: {0}")
    @ValueSource(booleans = {false, true})
    void onceStopHasReturnedNothingQueuedForTheEventThreadComes(boolean failure) throws Exception {
        stream.setDeliveredOnEventThread(true);
        stream.start();
        CountDownLatch release = new CountDownLatch(1);
        EventQueue.invokeLater(() -> {
            try {
                release.await();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        });
        queueAndWaitForRead(1, 1);
        if (failure) {
            Scribix.closeTablet();
            await(() -> !stream.isRunning(), "the run fails and ends");
        }
        stream.stop();
        recorder.stopReturned.set(true);
        release.countDown();
        EventQueue.invokeAndWait(() -> {});   // the queued hand-over has run
        assertNull(recorder.afterStop.get(), "after stop: " + recorder.afterStop.get());
    }

    @Test
    void stopWaitsForACallInProgressOnTheEventThread() throws Exception {
        stream.setDeliveredOnEventThread(true);
        CountDownLatch inside = new CountDownLatch(1);
        CountDownLatch release = new CountDownLatch(1);
        recorder.onSample = () -> {
            inside.countDown();
            try {
                release.await();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        };
        stream.start();
        queue(1, 1);
        assertTrue(inside.await(HANG_SECONDS, TimeUnit.SECONDS), "the listener is called");
        Thread stopper = new Thread(stream::stop);
        stopper.start();
        // Once the stream's thread has ended, all that is left for stop is the call.
        await(() -> waitingIn(stopper, "awaitEventThreadCall") || !stopper.isAlive(), "stop called");
        assertTrue(stopper.isAlive(), "stop returned while the listener was still inside its call");
        release.countDown();
        joinOrFail(stopper);
    }

    @ParameterizedTest(name = "on the event thread: {0}")
    @ValueSource(booleans = {false, true})
    void aFailureRacingStopIsHeardBeforeStopReturnsOrNotAtAll(boolean onEventThread) throws Exception {
        stream.setDeliveredOnEventThread(onEventThread);
        for (int round = 0; round < 100; round++) {
            stream.start();
            queueAndWaitForRead(round, 0);
            Thread closer = new Thread(Scribix::closeTablet);   // a read failure, any moment now
            closer.start();
            stream.stop();
            recorder.stopReturned.set(true);
            closer.join();
            if (onEventThread) {
                EventQueue.invokeAndWait(() -> {});
            }
            assertNull(recorder.afterStop.get(), "round " + round + ", after stop: " + recorder.afterStop.get());
            recorder.stopReturned.set(false);
        }
    }

    @Test
    void onABusyEventThreadEveryReportComesOnceAndInOrder() throws Exception {
        // The event thread runs one task after another, as a busy program's does, and the
        // hand-overs queue among them. Each task queues the next before it starts, then lasts
        // until the stream has read one more report: so a hand-over always waits behind one
        // task, whose report joins its batch, and never behind a backlog that a slow machine
        // would take long to work off.
        stream.setDeliveredOnEventThread(true);
        stream.start();
        AtomicBoolean busy = new AtomicBoolean(true);
        AtomicInteger read = new AtomicInteger();
        Runnable[] task = new Runnable[1];
        task[0] = () -> {
            if (!busy.get()) {
                return;
            }
            EventQueue.invokeLater(task[0]);
            int before = read.get();
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(HANG_SECONDS);
            while (busy.get() && read.get() == before && System.nanoTime() < deadline) {
                sleep(1);
            }
        };
        EventQueue.invokeLater(task[0]);
        try {
            for (int i = 0; i < 300; i++) {
                queueAndWaitForRead(i, 0);
                read.incrementAndGet();
            }
        } finally {
            busy.set(false);
        }
        await(() -> recorder.samples().size() == 300, () -> "all 300 on the event thread; "
                + recorder.samples().size() + " came, in " + recorder.batches.size() + " batches");
        List<Integer> xs = recorder.samples().stream().map(sample -> sample.packet().x()).toList();
        for (int i = 0; i < xs.size(); i++) {
            assertEquals(i, xs.get(i), "once each, in order");
        }
        assertTrue(recorder.batches.size() < 300, "batched behind the busy tasks: " + recorder.batches.size());
    }

    static void awaitLatch(CountDownLatch latch) {
        try {
            if (!latch.await(HANG_SECONDS, TimeUnit.SECONDS)) {
                throw new AssertionError("a latch was never released");
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    static void joinOrFail(Thread thread) throws InterruptedException {
        thread.join(TimeUnit.SECONDS.toMillis(HANG_SECONDS));
        assertFalse(thread.isAlive(), thread.getName() + " never returned");
    }

    static void sleep(long millis) {
        try {
            Thread.sleep(millis);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    static long streamThreadsAlive() {
        return Thread.getAllStackTraces().keySet().stream()
                .filter(thread -> thread.getName().equals(STREAM_THREAD) && thread.isAlive()).count();
    }

    @Test
    void onWindowsItPausesInATimedMonitorWaitAndStopEndsItAtOnce() throws Exception {
        PenStream onWindows = new PenStream(recorder, Tablet.NATIVE,
                () -> new PollClock.SystemClock("Windows 10"), ScreenMapping.desktopPixels());
        // Idle at once, and then a pause of an hour: only the wake can end it, and a stop
        // that did not would hang until the test's timeout.
        onWindows.setIdleTimes(0, TimeUnit.HOURS.toNanos(10), TimeUnit.HOURS.toNanos(1));
        onWindows.start();
        try {
            Thread thread = Thread.getAllStackTraces().keySet().stream()
                    .filter(candidate -> candidate.getName().equals(STREAM_THREAD)).findFirst().orElseThrow();
            await(() -> thread.getState() == Thread.State.TIMED_WAITING && inObjectWait(thread),
                    "the stream's thread in Object.wait");
            for (StackTraceElement frame : thread.getStackTrace()) {
                assertFalse(frame.getClassName().endsWith("LockSupport") || frame.getMethodName().equals("sleep"),
                        "not parked, nor asleep: " + frame);
            }
            onWindows.stop();
            assertFalse(thread.isAlive(), "stop ended the hour's pause");
        } finally {
            onWindows.stop();
        }
    }

    static boolean inObjectWait(Thread thread) {
        for (StackTraceElement frame : thread.getStackTrace()) {
            if (frame.getClassName().equals("java.lang.Object") && frame.getMethodName().startsWith("wait")) {
                return true;
            }
        }
        return false;
    }

    /**
     * The stream's clock as the simulated driver's manual clock: each pause moves the
     * driver's time on by what was asked, so a session plays in the stream's own time, and
     * what the stream loses follows from its pauses alone, not from the machine.
     */
    static final class DriverClock extends VirtualClock {
        DriverClock(long endMillis) {
            super(TimeUnit.MILLISECONDS.toNanos(endMillis));
        }

        @Override
        protected long advance(long nanos) {
            int step = (int) Math.max(1, Math.round(nanos / 1e6));
            SimulatedDriver.advanceClock(step);
            return TimeUnit.MILLISECONDS.toNanos(step);
        }
    }

    @Test
    void itReadsEveryReportOfAPenAt200And500Hz(@TempDir Path folder) throws Exception {
        // 1 s at 200 Hz, then 1 s at 500 Hz: a stream that polls every millisecond reads each
        // frame; one that polls 30 times a second would read about one in seven.
        StringBuilder session = new StringBuilder("scribix-session 1\naxis pressure 0 1023\n"
                + "cursor 1 button 0 map 0 1 2 marks 20 30\n");
        int frames = 0;
        for (int ms = 100; ms < 1100; ms += 5, frames++) {
            session.append("packet ").append(ms).append(" 1 0 ").append(frames).append(" 10 0 0 0 900\n");
        }
        for (int ms = 1100; ms < 2100; ms += 2, frames++) {
            session.append("packet ").append(ms).append(" 1 0 ").append(frames).append(" 20 0 0 0 900\n");
        }
        Path file = folder.resolve("200-and-500-hz.session");
        Files.writeString(file, session, StandardCharsets.US_ASCII);
        SimulatedDriver.loadSession(file.toString());
        SimulatedDriver.useManualClock(true);
        DriverClock clock = new DriverClock(2200);
        PenStream timed = new PenStream(recorder, Tablet.NATIVE, () -> clock, ScreenMapping.desktopPixels());
        timed.start();
        try {
            clock.awaitEnd();
        } finally {
            timed.stop();
        }
        List<Integer> read = recorder.samples().stream().map(sample -> sample.packet().x()).toList();
        assertEquals(frames, read.size(), "reports read of " + frames + " frames");
        for (int i = 0; i < read.size(); i++) {
            assertEquals(i, read.get(i));
        }
    }

    @Test
    void theLearnedMappingWithNoPointerToReadIsRefusedAtStartWithoutOpeningTheContext() throws Exception {
        PenStream noPointer = new PenStream(recorder, Tablet.NATIVE, PollClock::system,
                new LearnedMapping(new PointerMapping(() -> null)));
        IllegalStateException refused = assertThrows(IllegalStateException.class, noPointer::start);
        assertEquals(PenStream.NO_POINTER, refused.getMessage());
        assertFalse(noPointer.isRunning());
        assertEquals(0, SimulatedDriver.openContexts(), "no context opened");
        assertFalse(streamThreadAlive());

        // A JVM of its own, headless, with the default mapping: the same, at once.
        ChildProcess.Finished headless;
        try (ChildProcess child = JvmProcess.start(JvmProcess.LIBRARY_DIR.toString(), List.of("-Djava.awt.headless=true",
                "-cp", JvmProcess.jarOf(Scribix.class) + java.io.File.pathSeparator + JvmProcess.jarOf(JvmProcess.class),
                ChildJvm.class.getName(), "stream"))) {
            headless = JvmProcess.finish(child);
        }
        assertTrue(headless.output().contains("java.lang.IllegalStateException: " + PenStream.NO_POINTER),
                headless.output());
    }
}
