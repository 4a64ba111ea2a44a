package brelo.tablet;

import brelo.tablet.internal.stream.Delivery;
import brelo.tablet.internal.stream.PointerMapping;
import brelo.tablet.internal.stream.PollClock;
import brelo.tablet.internal.stream.PollLoop;
import brelo.tablet.internal.stream.Tablet;
import java.util.Objects;
import java.util.concurrent.CompletableFuture;
import java.util.function.Supplier;

/**
 * Every report of the pen, delivered to a {@link PenListener} with the time it was read
 * and its position on the screen.
 *
 * <p>{@link Scribix#readPacket(int[])} gives the newest report since the previous call, so
 * a program that polls once a frame loses most of what a pen reports (common pens report
 * 130 to 270 times a second). A stream polls on a daemon thread of its own instead:
 * about every millisecond while the pen reports, so that a pen of up to 400 Hz loses next
 * to nothing, and about {@value #IDLE_POLLS_PER_SECOND} times a second once nothing has
 * come for half a second, so that an idle program costs almost nothing. Each new report
 * reaches the listener once, in the order read.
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
 * <h2>A millisecond on every platform</h2>
 *
 * <p>The thread pauses between polls in a timed {@code Object.wait}, for 1 ms while the pen
 * reports, which keeps that millisecond on Windows too, where other timed waits of the JVM
 * end only at a tick of the system timer; an idle stream's pause leaves the timer alone. The
 * whole story, as read in HotSpot's sources, is told where the pause is made:
 * {@link brelo.tablet.internal.stream.PollClock.SystemClock}, in the sources jar.
 *
 * <h2>Windows</h2>
 *
 * <p>Under Wine's {@code wintab32}, packets reach only threads that take window messages,
 * and a stream's thread takes none (it only waits between polls): under Wine a Java program
 * gets no packets, as {@link Scribix} says ("Threads"). What the drivers of tablet makers
 * need is not known.
 *
 * <h2>A busy machine</h2>
 *
 * <p>When the thread is kept from running (other programs on every core, a garbage
 * collection), the driver queues what the pen reports meanwhile, and the next
 * {@code readPacket} gives only the newest: the reports in between are lost, as any
 * program that polls the native library loses them. Positions are not lost with them: the
 * pairing with the pointer ({@link ScreenMapping#learnedFromPointer()} says how) does not
 * depend on when the thread wakes, and the reports of a poll are delivered after it, with
 * positions from a map just checked. On a machine loaded to 26 on 15 cores, 89 to 95 % of a 400 Hz pen's
 * reports arrived, and positions came as soon and as exact as on a quiet one
 * (docs/benchmarks.md).
 *
 * <h2>Threads, stopping and failures</h2>
 *
 * <p>The stream opens the process's one tablet context when it starts
 * ({@link Scribix#initializeTablet()}) and closes it when its run ends, so one stream runs
 * at a time, and a program that calls {@code initializeTablet} or {@code closeTablet} itself
 * meanwhile takes the context from under it (the stream then fails with "Packet read
 * error."). Other calls of {@link Scribix} may come from any thread beside it.
 *
 * <p>A run ends once its thread has closed the context: after {@link #stop()}, or after a
 * failure. Until then {@link #isRunning()} says {@code true}, and {@link #start()} on another
 * thread waits for a run that is stopping to end before it opens the context anew. On the
 * stream's own thread (in the listener) a stopping run cannot end while it is in use, so
 * {@code start} there throws {@link IllegalStateException}.
 *
 * <p>A failure ends the run, and the listener hears of it only after that, in
 * {@link PenListener#penStreamFailed(RuntimeException)}: the context is closed,
 * {@code isRunning()} says {@code false}, and {@code start()} there starts the stream
 * again. A failure is a {@link ScribixException} from a read, one saying that the driver
 * stopped answering (checked every few seconds while the pen is idle), or what the listener
 * itself threw on the stream's thread. An {@link Error} thrown there (an
 * {@code AssertionError}, a {@code StackOverflowError}, an {@code OutOfMemoryError}) ends the
 * run too: the listener gets a {@code RuntimeException} whose cause is the error, and the
 * error is then thrown on, to the thread's uncaught-exception handler, which by default
 * prints it. On the event thread, what the listener throws is no failure of the stream: it
 * goes to that thread's uncaught-exception handler, as from any listener there, and the
 * stream goes on; a failure handed over with the same reports is heard all the same. Once
 * {@code stop()} has returned, the listener is not called again, for a failure nor for
 * reports read but not yet handed to the event thread.
 */
public final class PenStream {
    /** About this many polls a second once the pen has been idle for {@link #IDLE_AFTER_NANOS}. */
    static final int IDLE_POLLS_PER_SECOND = 30;
    static final long IDLE_POLL_NANOS = 1_000_000_000L / IDLE_POLLS_PER_SECOND;
    static final long IDLE_AFTER_NANOS = 500_000_000;
    /** How often an idle stream asks whether the driver still answers. */
    static final long DRIVER_CHECK_NANOS = 5_000_000_000L;
    static final String NO_POINTER = "The pen stream learns where the pen is on the screen from the system"
            + " pointer, and this JVM has none to read (java.awt.headless is true, or there is no display), so no"
            + " report would ever get a screen position. Run it with a display, or give the stream a mapping of"
            + " your own: setScreenMapping(ScreenMapping.affine(...)), or ScreenMapping.desktopPixels().";

    private final PenListener listener;
    private final Tablet tablet;
    private final Supplier<PollClock> clocks;
    private ScreenMapping mapping;
    private PollLoop.IdleTimes idleTimes = new PollLoop.IdleTimes(IDLE_AFTER_NANOS, DRIVER_CHECK_NANOS, IDLE_POLL_NANOS);
    private boolean onEventThread;
    /** The latest run; it has ended once its thread has closed the context. */
    private Run running;

    /**
     * Makes a stream for a listener; nothing happens until {@link #start()}.
     *
     * @param listener where the reports go
     */
    public PenStream(PenListener listener) {
        this(listener, Tablet.NATIVE, PollClock::system, ScreenMapping.learnedFromPointer());
    }

    /** A stream on a stand-in tablet and clock, for tests. */
    PenStream(PenListener listener, Tablet tablet, Supplier<PollClock> clocks, ScreenMapping mapping) {
        this.listener = Objects.requireNonNull(listener, "listener");
        this.tablet = tablet;
        this.clocks = clocks;
        this.mapping = mapping;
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
     * Opens the tablet context and starts polling. When the previous run is stopping (its
     * {@link #stop()} called on another thread, or from the listener), this waits until its
     * thread has closed the context.
     *
     * @throws ScribixException with "Could not initialize tablet." when the context cannot
     *     be opened; the stream does not start
     * @throws IllegalStateException when the stream is running already, or when called on
     *     the stream's own thread while that run is stopping (it cannot end before the
     *     listener returns); and when the mapping is the one learned from the pointer but
     *     no pointer can be read (a headless JVM, no display), which would never give a
     *     position: the stream does not start
     */
    public void start() {
        Run run;
        synchronized (this) {
            if (mapping instanceof LearnedMapping learned && !learned.learning().pointerReadable()) {
                throw new IllegalStateException(NO_POINTER);
            }
            boolean interrupted = false;
            while (running != null && !running.ended) {
                if (!running.stopping) {
                    throw new IllegalStateException("the pen stream is running; stop it first");
                }
                if (Thread.currentThread() == running.thread) {
                    throw new IllegalStateException("the pen stream cannot start again on its own thread before"
                            + " its run has ended: start it after the listener has returned");
                }
                try {
                    wait();   // until that run's thread has closed its context
                } catch (InterruptedException e) {
                    interrupted = true;   // start still waits: opening now would race the closing run
                }
            }
            if (interrupted) {
                Thread.currentThread().interrupt();
            }
            run = new Run(this, clocks.get());
            running = run;
            run.thread.start();
            // The context is opened on the thread that reads it: some drivers queue packets
            // for the thread that opened the context. Waiting here, holding the lock, keeps
            // another start from getting between; the run takes the lock only after this.
            Throwable refused = run.opened.join();
            if (refused instanceof RuntimeException runtime) {
                throw runtime;
            }
            if (refused instanceof Error error) {
                throw error;   // the native library did not load, say
            }
        }
    }

    /**
     * Stops polling and closes the tablet context, and returns once the stream's thread
     * has ended. The listener is called no more after that, even for reports read but not
     * yet handed to the event thread; a call in progress on the event thread is waited for.
     * Stopping a stream that is not running does nothing. Called from the listener on the
     * stream's own thread, it returns at once, and the run ends as soon as the listener
     * returns.
     */
    public void stop() {
        Run run;
        synchronized (this) {
            run = running;
        }
        if (run == null) {
            return;
        }
        run.requestStop();
        if (Thread.currentThread() == run.thread) {
            return;
        }
        boolean interrupted = false;
        while (run.thread.isAlive()) {
            try {
                run.thread.join();
            } catch (InterruptedException e) {
                interrupted = true;   // stop still waits for the thread, as it promises
            }
        }
        run.delivery.awaitEventThreadCall();
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    /**
     * Returns whether the stream is running: started, and its run not yet ended. A run ends
     * once its thread has closed the context, after {@link #stop()} or a failure; from the
     * listener on the stream's own thread, {@code stop()} returns at once, and this says
     * {@code true} until the listener has returned.
     *
     * @return {@code true} from a successful {@code start()} until the run has ended
     */
    public synchronized boolean isRunning() {
        return running != null && !running.ended;
    }

    /**
     * Returns whether reports get a screen position now: always with a mapping the program
     * gave; with the learned one, whether the newest report read got one, that is whether
     * the pen is over a screen whose fit holds and agrees with the pointer. On several
     * screens that changes as the pen goes from one to another: it is {@code false} while the
     * pen is over a screen not learned yet, or where the tablet maps to no screen, and
     * {@code true} again as soon as it is back over a learned one. Before the first report it
     * is {@code false}.
     *
     * @return {@code true} when new reports have a screen position
     */
    public synchronized boolean isScreenPositionKnown() {
        return !(mapping instanceof LearnedMapping learned) || learned.learning().isKnown();
    }

    /** Other idle times, for tests that watch an idle stream. */
    synchronized void setIdleTimes(long idleAfter, long driverCheck, long idlePoll) {
        requireStopped();
        idleTimes = new PollLoop.IdleTimes(idleAfter, driverCheck, idlePoll);
    }

    private void requireStopped() {
        if (running != null && !running.ended) {
            throw new IllegalStateException("the pen stream is running; stop it first");
        }
    }

    /** Called by a run once its thread has closed the context: a waiting start may go on. */
    private synchronized void runEnded() {
        notifyAll();
    }

    /**
     * One run of the stream, from start to stop or failure: its thread, which opens the
     * context, polls ({@link PollLoop}) and closes it, and where what it reads goes
     * ({@link Delivery}).
     */
    private static final class Run implements Runnable {
        private final PenStream stream;
        private final Tablet tablet;
        private final PollClock clock;
        private final Delivery delivery;
        private final PollLoop loop;
        /** Completed once the context is open (null) or could not be opened (why). */
        private final CompletableFuture<Throwable> opened = new CompletableFuture<>();
        private final Thread thread;
        private volatile boolean stopping;
        private volatile boolean ended;

        /** Called holding the stream's lock. */
        Run(PenStream stream, PollClock clock) {
            this.stream = stream;
            this.tablet = stream.tablet;
            this.clock = clock;
            this.delivery = Delivery.of(stream.listener, () -> stopping, stream.onEventThread);
            PointerMapping learned = stream.mapping instanceof LearnedMapping pointer ? pointer.learning() : null;
            this.loop = new PollLoop(tablet, clock, stream.mapping, learned, delivery, stream.idleTimes);
            this.thread = new Thread(this, "Scribix pen stream");
            thread.setDaemon(true);
        }

        void requestStop() {
            stopping = true;
            clock.wake();
        }

        @Override
        public void run() {
            try {
                tablet.open();
            } catch (RuntimeException | Error refused) {
                ended = true;   // none is open: nothing to close
                opened.complete(refused);
                stream.runEnded();
                return;
            }
            opened.complete(null);
            Throwable failure = null;
            try {
                loop.run(() -> stopping);
            } catch (RuntimeException | Error failed) {
                failure = failed;
            } finally {
                end();
            }
            if (failure != null) {
                delivery.failure(failure instanceof RuntimeException runtime ? runtime
                        : new RuntimeException("The pen stream ended on an error: " + failure, failure));
                if (failure instanceof Error error) {
                    throw error;   // on, to the thread's uncaught-exception handler
                }
            }
        }

        /** Closes the context; from then on the run has ended. */
        private void end() {
            try {
                tablet.close();
            } finally {
                ended = true;
                stream.runEnded();
            }
        }
    }
}
