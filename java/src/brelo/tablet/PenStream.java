package brelo.tablet;

import java.awt.EventQueue;
import java.awt.geom.Point2D;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.locks.LockSupport;

/**
 * Every report of the pen, delivered to a {@link PenListener} with the time it was read
 * and its position on the screen.
 *
 * <p>{@link Scribix#readPacket(int[])} gives the newest report since the previous call, so
 * a program that polls once a frame loses most of what a pen reports (common pens report
 * 130 to 270 times a second). A stream polls on a daemon thread of its own instead:
 * about every millisecond while the pen reports, so that a pen of up to 400 Hz loses next
 * to nothing, and {@value #IDLE_POLLS_PER_SECOND} times a second once nothing has come for
 * half a second, so that an idle program costs almost nothing. Each new report reaches the
 * listener once, in the order read.
 *
 * <pre>{@code
 * PenStream stream = new PenStream(new PenListener() {
 *     public void penSamples(List<PenSample> samples) {
 *         for (PenSample sample : samples) {
 *             Point2D.Double at = sample.positionIn(canvas);   // null until known
 *             ...
 *         }
 *     }
 *     public void penStreamFailed(RuntimeException failure) {
 *         status.setText(failure.getMessage());
 *     }
 * });
 * stream.setDeliveredOnEventThread(true);
 * stream.start();      // opens the tablet context; throws ScribixException if it cannot
 * ...
 * stream.stop();       // closes it; returns once the stream's thread has ended
 * }</pre>
 *
 * <p>Positions on the screen come from the stream's {@link ScreenMapping}: by default one
 * learned from the system pointer ({@link ScreenMapping#learnedFromPointer()}), under which
 * the first reports have no position.
 *
 * <p>The stream opens the process's one tablet context when it starts
 * ({@link Scribix#initializeTablet()}) and closes it when it stops, so one stream runs at a
 * time, and a program that calls {@code initializeTablet} or {@code closeTablet} itself
 * meanwhile takes the context from under it (the stream then fails with "Packet read
 * error."). Other calls of {@link Scribix} may come from any thread beside it. A failure
 * ends the stream and reaches {@link PenListener#penStreamFailed(RuntimeException)}: a
 * {@link ScribixException} from a read, one saying that the driver stopped answering
 * (checked every few seconds while the pen is idle), or what the listener itself threw on
 * the stream's thread.
 */
public final class PenStream {
    /** Polls a second once the pen has been idle for {@link #IDLE_AFTER_NANOS}. */
    static final int IDLE_POLLS_PER_SECOND = 30;
    static final long ACTIVE_POLL_NANOS = 1_000_000;
    static final long IDLE_POLL_NANOS = 1_000_000_000L / IDLE_POLLS_PER_SECOND;
    static final long IDLE_AFTER_NANOS = 500_000_000;
    /** How often an idle stream asks whether the driver still answers. */
    static final long DRIVER_CHECK_NANOS = 5_000_000_000L;
    static final String DRIVER_GONE = "The tablet driver stopped answering.";

    private final PenListener listener;
    private ScreenMapping mapping = ScreenMapping.learnedFromPointer();
    private long idleAfterNanos = IDLE_AFTER_NANOS;
    private long driverCheckNanos = DRIVER_CHECK_NANOS;
    private boolean onEventThread;
    private Run running;

    /**
     * Makes a stream for a listener; nothing happens until {@link #start()}.
     *
     * @param listener where the reports go
     */
    public PenStream(PenListener listener) {
        this.listener = Objects.requireNonNull(listener, "listener");
    }

    /**
     * Sets how reports map to the screen; by default {@link ScreenMapping#learnedFromPointer()}.
     *
     * @param mapping the mapping
     * @throws IllegalStateException while the stream runs
     */
    public synchronized void setScreenMapping(ScreenMapping mapping) {
        requireStopped();
        this.mapping = Objects.requireNonNull(mapping, "mapping");
    }

    /**
     * Returns how reports map to the screen.
     *
     * @return the mapping
     */
    public synchronized ScreenMapping getScreenMapping() {
        return mapping;
    }

    /**
     * Chooses where the listener is called: on the AWT event thread ({@code true}), in
     * batches of the reports read since the event thread last took some, or on the
     * stream's own thread ({@code false}, the default), one report at a time.
     *
     * @param onEventThread whether to call the listener on the event thread
     * @throws IllegalStateException while the stream runs
     */
    public synchronized void setDeliveredOnEventThread(boolean onEventThread) {
        requireStopped();
        this.onEventThread = onEventThread;
    }

    /**
     * Returns whether the listener is called on the AWT event thread.
     *
     * @return {@code true} for the event thread, {@code false} for the stream's own
     */
    public synchronized boolean isDeliveredOnEventThread() {
        return onEventThread;
    }

    /**
     * Opens the tablet context and starts polling.
     *
     * @throws ScribixException with "Could not initialize tablet." when the context cannot
     *     be opened; the stream does not start
     * @throws IllegalStateException when the stream is running already
     */
    public synchronized void start() {
        requireStopped();
        Run run = new Run(listener, mapping, onEventThread, idleAfterNanos, driverCheckNanos);
        Thread thread = new Thread(run, "Scribix pen stream");
        thread.setDaemon(true);
        run.thread = thread;
        thread.start();
        // The context is opened on the thread that reads it: some drivers queue packets
        // for the thread that opened the context.
        Throwable refused = run.opened.join();
        if (refused instanceof RuntimeException runtime) {
            throw runtime;
        }
        if (refused instanceof Error error) {
            throw error;   // the native library did not load, say
        }
        running = run;
    }

    /**
     * Stops polling and closes the tablet context, and returns once the stream's thread
     * has ended. The listener is called no more after that, even for reports read but not
     * yet handed to the event thread. Stopping a stream that is not running does nothing.
     * Called from the listener on the stream's own thread, it returns at once, and the
     * thread ends as soon as the listener returns.
     */
    public void stop() {
        Run run;
        synchronized (this) {
            run = running;
            running = null;
        }
        if (run == null) {
            return;
        }
        run.stopping = true;
        if (Thread.currentThread() == run.thread) {
            return;
        }
        LockSupport.unpark(run.thread);
        boolean interrupted = false;
        while (run.thread.isAlive()) {
            try {
                run.thread.join();
            } catch (InterruptedException e) {
                interrupted = true;   // stop still waits for the thread, as it promises
            }
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    /**
     * Returns whether the stream is running: started, and neither stopped nor failed.
     *
     * @return {@code true} while it polls
     */
    public synchronized boolean isRunning() {
        return running != null && !running.ended;
    }

    /**
     * Returns whether reports get a screen position now: always with a mapping the program
     * gave, and with the learned one once its fit holds.
     *
     * @return {@code true} when new reports have a screen position
     */
    public synchronized boolean isScreenPositionKnown() {
        return !(mapping instanceof PointerMapping learned) || learned.isKnown();
    }

    /** Shorter idle times, for tests that watch an idle stream. */
    synchronized void setIdleTimes(long idleAfter, long driverCheck) {
        requireStopped();
        idleAfterNanos = idleAfter;
        driverCheckNanos = driverCheck;
    }

    private void requireStopped() {
        if (running != null && !running.ended) {
            throw new IllegalStateException("the pen stream is running; stop it first");
        }
    }

    /** One run of the stream, from start to stop or failure: its thread and hand-over. */
    private static final class Run implements Runnable {
        private final PenListener listener;
        private final ScreenMapping mapping;
        private final PointerMapping learned;
        private final boolean onEventThread;
        private final long idleAfterNanos;
        private final long driverCheckNanos;
        private final int[] buffer = new int[TabletPacket.ARRAY_LENGTH];
        /** Completed once the context is open (null) or could not be opened (why). */
        private final CompletableFuture<Throwable> opened = new CompletableFuture<>();
        private Thread thread;
        private volatile boolean stopping;
        private volatile boolean ended;
        /** Reports for the event thread, and whether a hand-over is already queued there. */
        private List<PenSample> outbox = new ArrayList<>();
        private RuntimeException failure;
        private boolean handOverQueued;

        Run(PenListener listener, ScreenMapping mapping, boolean onEventThread, long idleAfterNanos,
                long driverCheckNanos) {
            this.listener = listener;
            this.idleAfterNanos = idleAfterNanos;
            this.driverCheckNanos = driverCheckNanos;
            this.mapping = mapping;
            this.learned = mapping instanceof PointerMapping pointer ? pointer : null;
            this.onEventThread = onEventThread;
        }

        @Override
        public void run() {
            try {
                Scribix.initializeTablet();
            } catch (RuntimeException | Error refused) {
                ended = true;
                opened.complete(refused);
                return;
            }
            opened.complete(null);
            long lastReport = System.nanoTime();
            long lastDriverCheck = lastReport;
            try {
                while (!stopping) {
                    boolean read = Scribix.readPacket(buffer);
                    long now = System.nanoTime();
                    if (read) {
                        lastReport = now;
                        deliver(sample(TabletPacket.from(buffer), now));
                    } else {
                        if (learned != null) {
                            learned.nothingRead(now);
                        }
                        if (now - lastReport > idleAfterNanos && now - lastDriverCheck > driverCheckNanos) {
                            lastDriverCheck = now;
                            if (!Scribix.tabletAvailable()) {
                                throw new ScribixException(DRIVER_GONE);
                            }
                        }
                    }
                    LockSupport.parkNanos(this, now - lastReport > idleAfterNanos ? IDLE_POLL_NANOS
                                                                                  : ACTIVE_POLL_NANOS);
                }
            } catch (RuntimeException failed) {
                fail(failed);
            } finally {
                Scribix.closeTablet();
                ended = true;
            }
        }

        private PenSample sample(TabletPacket packet, long now) {
            if (learned != null) {
                learned.reportRead(packet, now);
            }
            Point2D.Double screen = mapping.toScreen(packet);
            return screen == null ? new PenSample(packet, now, Double.NaN, Double.NaN)
                                  : new PenSample(packet, now, screen.x, screen.y);
        }

        private void deliver(PenSample sample) {
            if (!onEventThread) {
                listener.penSamples(List.of(sample));
                return;
            }
            synchronized (this) {
                outbox.add(sample);
                queueHandOver();
            }
        }

        private void fail(RuntimeException failed) {
            if (stopping) {
                return;   // stopped meanwhile: the program no longer listens
            }
            if (!onEventThread) {
                listener.penStreamFailed(failed);
                return;
            }
            synchronized (this) {
                failure = failed;
                queueHandOver();
            }
        }

        /** Called holding this run's lock. */
        private void queueHandOver() {
            if (!handOverQueued) {
                handOverQueued = true;
                EventQueue.invokeLater(this::handOver);
            }
        }

        /** On the event thread: everything read since the last hand-over, then any failure. */
        private void handOver() {
            List<PenSample> samples;
            RuntimeException failed;
            synchronized (this) {
                samples = outbox;
                outbox = new ArrayList<>();
                failed = failure;
                failure = null;
                handOverQueued = false;
            }
            if (stopping) {
                return;
            }
            if (!samples.isEmpty()) {
                listener.penSamples(samples);
            }
            if (failed != null) {
                listener.penStreamFailed(failed);
            }
        }
    }
}
