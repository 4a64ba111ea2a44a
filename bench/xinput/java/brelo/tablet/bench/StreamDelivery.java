package brelo.tablet.bench;

import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.PenStream;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.locks.LockSupport;

/**
 * What a {@link PenStream} delivers of a real pen: the virtual pen moves across the tablet
 * at 100, 200 and 400 frames a second (each frame a new position), and the share of its
 * frames that reach the listener as reports is counted; and the CPU time of the stream's
 * thread per second of wall time, idle (no pen) and while the pen moves. The JVM loads
 * libscribix.so beside the X Input driver, with DISPLAY on an X server whose tablet the
 * virtual pen plays (PEN_TABLET_DEVICE). Figures are printed, never judged.
 *
 * <p>Usage: {@code StreamDelivery <virtual-pen program>}; {@code -Dframes=N} frames per
 * rate (2000), {@code -DidleSeconds=S} (10).
 */
public final class StreamDelivery {
    private static final int FRAMES = Integer.getInteger("frames", 2000);
    private static final int IDLE_SECONDS = Integer.getInteger("idleSeconds", 10);
    private static final int[] RATES = {100, 200, 400};
    private static final long PLAYED_TIMEOUT_SECONDS = 120;

    private StreamDelivery() {}

    /** Counts what reaches the listener, on the stream's own thread. */
    private static final class Counter implements PenListener {
        final AtomicLong reports = new AtomicLong();
        volatile RuntimeException failure;

        @Override
        public void penSamples(List<PenSample> samples) {
            reports.addAndGet(samples.size());
        }

        @Override
        public void penStreamFailed(RuntimeException failed) {
            failure = failed;
        }
    }

    /** The virtual pen, driven through its standard input; waits for its played marks. */
    private static final class Pen implements AutoCloseable {
        private final Process process;
        private final Writer commands;
        private final BufferedReader played;

        Pen(String program, String device) throws IOException {
            process = new ProcessBuilder(program, "--device", device)
                    .redirectError(ProcessBuilder.Redirect.INHERIT).start();
            commands = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.US_ASCII);
            played = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.US_ASCII));
        }

        /** Sends the commands and a played mark, and waits (bounded) until the pen has played them. */
        void play(String label, String... lines) throws IOException {
            for (String line : lines) {
                commands.write(line + "\n");
            }
            commands.write("played " + label + "\n");
            commands.flush();
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(PLAYED_TIMEOUT_SECONDS);
            for (String line = played.readLine(); line != null; line = played.readLine()) {
                if (line.equals("played " + label)) {
                    return;
                }
                if (System.nanoTime() > deadline) {
                    break;
                }
            }
            throw new IOException("the virtual pen did not play " + label);
        }

        @Override
        public void close() throws InterruptedException {
            process.destroy();
            if (!process.waitFor(5, TimeUnit.SECONDS)) {
                process.destroyForcibly().waitFor(5, TimeUnit.SECONDS);
            }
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
        PenStream stream = new PenStream(counter);
        stream.start();
        Thread streamThread = Thread.getAllStackTraces().keySet().stream()
                .filter(thread -> thread.getName().equals("Scribix pen stream")).findFirst().orElseThrow();
        try (Pen pen = new Pen(args[0], device)) {
            System.out.println("The pen stream on the virtual pen (X Input driver), " + FRAMES
                    + " frames a rate, each a new position; a report is one readPacket that found packets:");
            // First the pen hovers over the tablet, as a user's would: the fit with the pointer
            // then holds, and what follows is the stream's steady state.
            pen.play("warmed", "frame-ms 5", "tool pen", "move 2000 2000 10", "move 22000 2000 50",
                    "move 22000 16000 50", "move 2000 16000 50", "move 2000 2000 50", "move 12000 9000 30",
                    "hold 100", "leave");
            Thread.sleep(100);
            System.out.println("  (after hovering over the tablet: screen positions "
                    + (stream.isScreenPositionKnown() ? "known" : "NOT known") + ")");
            System.out.println("  rate    frames  reports  share    pen's real rate  stream CPU while moving");
            for (int rate : RATES) {
                pen.play("ready", "frame-us " + 1_000_000 / rate, "tool pen", "move 2000 2000");
                Thread.sleep(100);
                long before = counter.reports.get();
                long cpuBefore = threads.getThreadCpuTime(streamThread.getId());
                long started = System.nanoTime();
                pen.play("moved", "move 22000 16000 " + FRAMES);
                long playedFor = System.nanoTime() - started;
                Thread.sleep(100);   // the last frames' reports
                long cpu = threads.getThreadCpuTime(streamThread.getId()) - cpuBefore;
                long wall = System.nanoTime() - started;
                long reports = counter.reports.get() - before;
                System.out.printf(Locale.ROOT, "  %3d Hz  %6d  %7d  %6.2f %%  %7.1f Hz        %6.2f ms per second%n",
                        rate, FRAMES, reports, 100.0 * reports / FRAMES, FRAMES / (playedFor / 1e9),
                        cpu / 1e6 / (wall / 1e9));
                pen.play("left", "leave");
            }
        }
        // Idle: the pen has left; after half a second the stream backs off.
        Thread.sleep(1000);
        long cpuBefore = threads.getThreadCpuTime(streamThread.getId());
        long started = System.nanoTime();
        Thread.sleep(TimeUnit.SECONDS.toMillis(IDLE_SECONDS));
        long cpu = threads.getThreadCpuTime(streamThread.getId()) - cpuBefore;
        long wall = System.nanoTime() - started;
        System.out.printf(Locale.ROOT, "Idle (no pen), over %d s: %.3f ms of the stream thread's CPU per second%n",
                IDLE_SECONDS, cpu / 1e6 / (wall / 1e9));
        stream.stop();
        if (counter.failure != null) {
            throw counter.failure;
        }
        // What the wakeups alone cost on this machine, for comparison: a thread that only
        // parks as the stream does between polls, about every millisecond and 30 times a second.
        System.out.printf(Locale.ROOT, "Baseline, a thread that only wakes: %.2f ms of CPU per second at 1000"
                + " wakeups a second, %.3f ms at %d a second%n", parkingCost(1_000_000, 2),
                parkingCost(1_000_000_000L / 30, IDLE_SECONDS), 30);
    }

    /** CPU milliseconds per second of a thread that parks for {@code nanos} at a time. */
    private static double parkingCost(long nanos, int seconds) throws InterruptedException {
        double[] cost = new double[1];
        Thread parker = new Thread(() -> {
            ThreadMXBean threads = ManagementFactory.getThreadMXBean();
            long cpuBefore = threads.getCurrentThreadCpuTime();
            long started = System.nanoTime();
            long end = started + TimeUnit.SECONDS.toNanos(seconds);
            while (System.nanoTime() < end) {
                LockSupport.parkNanos(nanos);
            }
            cost[0] = (threads.getCurrentThreadCpuTime() - cpuBefore) / 1e6 / ((System.nanoTime() - started) / 1e9);
        });
        parker.start();
        parker.join();
        return cost[0];
    }
}
