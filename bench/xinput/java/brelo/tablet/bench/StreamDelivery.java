package brelo.tablet.bench;

import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.PenStream;
import brelo.tablet.StreamBench;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.locks.LockSupport;

/**
 * What a {@link PenStream} delivers of a real pen, on a quiet machine or a busy one: the
 * virtual pen comes in and hovers over the tablet, and the time until the first screen
 * position is taken, with the fit's error; then it moves across the tablet at 100, 200
 * and 400 frames a second (each frame a new position), and the share of its frames that
 * reach the listener as reports is counted, with the real interval between the stream's
 * polls; quiet, the CPU time of the stream's thread per second of wall time too, idle (no
 * pen) and while the pen moves. The JVM loads libscribix.so beside the X Input driver,
 * with DISPLAY on an X server whose tablet the virtual pen plays (PEN_TABLET_DEVICE).
 * Figures are printed, never judged.
 *
 * <p>Usage: {@code StreamDelivery <virtual-pen program>}; {@code -Dload=busy} keeps every
 * core the JVM may use busy (one spinning thread each, at normal priority) while the pen
 * plays; {@code -Dlabel=...} names the run; {@code -Dframes=N} frames per rate (2000),
 * {@code -DidleSeconds=S} (10).
 */
public final class StreamDelivery {
    private static final int FRAMES = Integer.getInteger("frames", 2000);
    private static final int IDLE_SECONDS = Integer.getInteger("idleSeconds", 10);
    private static final boolean BUSY = "busy".equals(System.getProperty("load", "quiet"));
    private static final String LABEL = System.getProperty("label", BUSY ? "busy" : "quiet");
    private static final int[] RATES = {100, 200, 400};

    private StreamDelivery() {}

    /** Counts what reaches the listener, on the stream's own thread, and when places begin. */
    private static final class Counter implements PenListener {
        final AtomicLong reports = new AtomicLong();
        volatile long firstReportAt;
        volatile long firstPlacedAt;
        volatile long reportsBeforePlace;
        volatile PenSample last;
        volatile RuntimeException failure;

        @Override
        public void penSamples(List<PenSample> samples) {
            for (PenSample sample : samples) {
                long count = reports.incrementAndGet();
                if (firstReportAt == 0) {
                    firstReportAt = sample.nanoTime();
                }
                if (firstPlacedAt == 0 && sample.hasScreenPosition()) {
                    firstPlacedAt = sample.nanoTime();
                    reportsBeforePlace = count;
                }
                last = sample;
            }
        }

        @Override
        public void penStreamFailed(RuntimeException failed) {
            failure = failed;
        }
    }

    public static void main(String[] args) throws Exception {
        String device = System.getenv("PEN_TABLET_DEVICE");
        if (args.length != 1 || device == null) {
            System.err.println("usage: StreamDelivery <virtual-pen>, with PEN_TABLET_DEVICE set");
            System.exit(2);
        }
        ThreadMXBean threads = ManagementFactory.getThreadMXBean();
        Counter counter = new Counter();
        StreamBench.PollIntervals intervals = new StreamBench.PollIntervals();
        PenStream stream = StreamBench.stream(counter, intervals);
        stream.start();
        Thread streamThread = Thread.getAllStackTraces().keySet().stream()
                .filter(thread -> thread.getName().equals("Scribix pen stream")).findFirst().orElseThrow();
        try (VirtualPen pen = new VirtualPen(args[0], device); BusyCores busy = new BusyCores(BUSY)) {
            System.out.printf(Locale.ROOT, "The pen stream on the virtual pen (X Input driver), %s: %d cores for this"
                    + " JVM, %d busy threads; %d frames a rate, each a new position; a report is one readPacket"
                    + " that found packets:%n", LABEL, Runtime.getRuntime().availableProcessors(), busy.threads(),
                    FRAMES);
            // First the pen comes in and hovers over the tablet, as a user's would.
            pen.hoverAround();
            Thread.sleep(100);
            printFit(stream, counter, pen);
            pen.play("left", "leave");
            System.out.println("  rate    frames  reports  share    pen's real rate  poll interval median / p99"
                    + (BUSY ? "" : "  stream CPU while moving"));
            for (int rate : RATES) {
                pen.play("ready", "frame-us " + 1_000_000 / rate, "tool pen", "move 2000 2000");
                Thread.sleep(100);
                long before = counter.reports.get();
                long cpuBefore = threads.getThreadCpuTime(streamThread.getId());
                intervals.clear();
                long started = System.nanoTime();
                pen.play("moved", "move 22000 16000 " + FRAMES);
                long playedFor = System.nanoTime() - started;
                Thread.sleep(100);   // the last frames' reports
                long cpu = threads.getThreadCpuTime(streamThread.getId()) - cpuBefore;
                long wall = System.nanoTime() - started;
                long reports = counter.reports.get() - before;
                double[] poll = intervals.millis();
                System.out.printf(Locale.ROOT, "  %3d Hz  %6d  %7d  %6.2f %%  %7.1f Hz        %5.2f / %6.2f ms%s%n",
                        rate, FRAMES, reports, 100.0 * reports / FRAMES, FRAMES / (playedFor / 1e9), poll[0], poll[1],
                        BUSY ? "" : String.format(Locale.ROOT, "           %6.2f ms per second", cpu / 1e6 / (wall / 1e9)));
                pen.play("left", "leave");
            }
        }
        if (!BUSY) {
            // Idle: the pen has left; after half a second the stream backs off.
            Thread.sleep(1000);
            long cpuBefore = threads.getThreadCpuTime(streamThread.getId());
            long started = System.nanoTime();
            Thread.sleep(TimeUnit.SECONDS.toMillis(IDLE_SECONDS));
            long cpu = threads.getThreadCpuTime(streamThread.getId()) - cpuBefore;
            long wall = System.nanoTime() - started;
            System.out.printf(Locale.ROOT, "Idle (no pen), over %d s: %.3f ms of the stream thread's CPU per second%n",
                    IDLE_SECONDS, cpu / 1e6 / (wall / 1e9));
        }
        stream.stop();
        if (counter.failure != null) {
            throw counter.failure;
        }
        if (!BUSY) {
            // What the wakeups alone cost on this machine, for comparison: a thread that only
            // waits as the stream does between polls, every millisecond and every 33.
            System.out.printf(Locale.ROOT, "Baseline, a thread that only wakes: %.2f ms of CPU per second at 1 ms"
                    + " waits (%.2f ms parking instead), %.3f ms at 33 ms waits%n", waitingCost(1, 2, false),
                    waitingCost(1, 2, true), waitingCost(33, IDLE_SECONDS, false));
        }
    }

    /**
     * When the first place came after the pen did, the fit's own error, and at a few
     * pauses how far the newest report's place lies from the centre of the pixel that the
     * X server put the pointer on.
     */
    private static void printFit(PenStream stream, Counter counter, VirtualPen pen) throws IOException, InterruptedException {
        if (counter.firstPlacedAt == 0) {
            System.out.printf(Locale.ROOT, "  after hovering over the tablet (%d reports): NO screen position%n",
                    counter.reports.get());
            return;
        }
        PointerPixel.Pauses pauses = PointerPixel.checkAtPauses(pen, () -> {
            PenSample last = counter.last;
            return last == null || !last.hasScreenPosition() ? null : new double[] {last.screenX(), last.screenY()};
        });
        System.out.printf(Locale.ROOT, "  pen in to first position: %.0f ms (report %d); fit rms %.2f px; at %d of %d"
                + " pauses, the place inside the pointer's pixel %d times, at most %.2f px outside it%n",
                (counter.firstPlacedAt - counter.firstReportAt) / 1e6, counter.reportsBeforePlace,
                StreamBench.fitRms(stream), pauses.measured(), pauses.total(), pauses.inside(), pauses.most());
    }

    /**
     * CPU milliseconds per second of a thread that waits {@code millis} at a time, as the
     * stream does, or that parks as long ({@code LockSupport.parkNanos}).
     */
    private static double waitingCost(long millis, int seconds, boolean park) throws InterruptedException {
        double[] cost = new double[1];
        Object monitor = new Object();
        Thread waiter = new Thread(() -> {
            ThreadMXBean threads = ManagementFactory.getThreadMXBean();
            long cpuBefore = threads.getCurrentThreadCpuTime();
            long started = System.nanoTime();
            long end = started + TimeUnit.SECONDS.toNanos(seconds);
            synchronized (monitor) {
                while (System.nanoTime() < end) {
                    if (park) {
                        LockSupport.parkNanos(TimeUnit.MILLISECONDS.toNanos(millis));
                        continue;
                    }
                    try {
                        monitor.wait(millis);
                    } catch (InterruptedException e) {
                        return;
                    }
                }
            }
            cost[0] = (threads.getCurrentThreadCpuTime() - cpuBefore) / 1e6 / ((System.nanoTime() - started) / 1e9);
        });
        waiter.start();
        waiter.join();
        return cost[0];
    }
}
