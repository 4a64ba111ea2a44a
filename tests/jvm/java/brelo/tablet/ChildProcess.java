package brelo.tablet;

import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.io.InputStreamReader;
import java.io.Reader;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;

/**
 * A process a test started, with its output read on the side, so that every wait on it is
 * bounded: a hung child fails its test instead of hanging the run. When a wait runs out, or
 * the test ends with the child still running, the child is stopped together with what it
 * started itself, each by its own process handle.
 */
public final class ChildProcess implements AutoCloseable {
    /** Long enough for a JVM to start, extract the library and probe on a busy machine. */
    public static final Duration TIMEOUT = Duration.ofSeconds(60);
    private static final Duration STOP_TIMEOUT = Duration.ofSeconds(10);
    private static final long SLICE_MILLIS = 50;

    /** How a child ended: its exit status and everything it printed on its output. */
    public record Finished(int status, String output) {}

    private final Process process;
    private final String command;
    /** Processes the child started, as they were seen while it ran; stopped with it. */
    private final Set<ProcessHandle> descendants = ConcurrentHashMap.newKeySet();
    private final StringBuilder output = new StringBuilder();
    private boolean outputEnded;

    private ChildProcess(Process process, String command) {
        this.process = process;
        this.command = command;
        Thread reader = new Thread(this::readOutput, "child-" + process.pid() + "-output");
        reader.setDaemon(true);
        reader.start();
    }

    /** Starts {@code builder}'s command; its standard output (and error, if merged) is read on the side. */
    public static ChildProcess start(ProcessBuilder builder) throws IOException {
        return new ChildProcess(builder.start(), String.join(" ", builder.command()));
    }

    /** The child's standard input, for programs that take commands. */
    public java.io.OutputStream input() {
        return process.getOutputStream();
    }

    public ProcessHandle handle() {
        return process.toHandle();
    }

    private void readOutput() {
        char[] chunk = new char[8192];
        try (Reader in = new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8)) {
            for (int read = in.read(chunk); read >= 0; read = in.read(chunk)) {
                synchronized (this) {
                    output.append(chunk, 0, read);
                    notifyAll();
                }
            }
        } catch (IOException closed) {
            // The stream went with the process; what was read is kept.
        } finally {
            synchronized (this) {
                outputEnded = true;
                notifyAll();
            }
        }
    }

    /** What the child printed so far. */
    public synchronized String output() {
        return output.toString();
    }

    /**
     * Waits for a whole line of output that {@code wanted} accepts and returns it; fails,
     * with the output so far, when the child ends or {@code bound} passes without one.
     */
    public String awaitLine(Predicate<String> wanted, Duration bound) throws InterruptedException {
        long deadline = System.nanoTime() + bound.toNanos();
        int scanned = 0;
        String why;
        synchronized (this) {
            for (;;) {
                for (int end = output.indexOf("\n", scanned); end >= 0; end = output.indexOf("\n", scanned)) {
                    String line = output.substring(scanned, end);
                    scanned = end + 1;
                    if (wanted.test(line)) {
                        return line;
                    }
                }
                long left = deadline - System.nanoTime();
                if (outputEnded || left <= 0) {
                    why = outputEnded ? "the child ended" : "no such line came within " + bound.toSeconds() + " s";
                    break;
                }
                TimeUnit.NANOSECONDS.timedWait(this, Math.min(left, TimeUnit.MILLISECONDS.toNanos(SLICE_MILLIS)));
                rememberDescendants();
            }
        }
        stop();
        return fail(why + " (" + command + "); its output:\n" + output());
    }

    /** {@link #finish(Duration)} with the usual {@link #TIMEOUT}. */
    public Finished finish() throws InterruptedException {
        return finish(TIMEOUT);
    }

    /**
     * Waits, at most {@code bound}, for the child to end and for the end of its output; on
     * timeout stops it and what it started, and fails with what it printed.
     */
    public Finished finish(Duration bound) throws InterruptedException {
        long deadline = System.nanoTime() + bound.toNanos();
        while (!process.waitFor(SLICE_MILLIS, TimeUnit.MILLISECONDS)) {
            rememberDescendants();
            if (System.nanoTime() > deadline) {
                stop();
                fail("the child did not end within " + bound.toSeconds() + " s (" + command + "); its output so far:\n"
                        + output());
            }
        }
        // The JDK closes the child's end of the pipe once it exits, so the rest comes at once.
        synchronized (this) {
            long waitUntil = System.nanoTime() + STOP_TIMEOUT.toNanos();
            while (!outputEnded && System.nanoTime() < waitUntil) {
                TimeUnit.NANOSECONDS.timedWait(this, TimeUnit.MILLISECONDS.toNanos(SLICE_MILLIS));
            }
            if (!outputEnded) {
                fail("the child ended, but its output did not (" + command + "):\n" + output);
            }
            return new Finished(process.exitValue(), output.toString());
        }
    }

    private void rememberDescendants() {
        process.descendants().forEach(descendants::add);
    }

    /** Stops the child and every process it started that still runs, each by its handle. */
    private void stop() throws InterruptedException {
        rememberDescendants();
        descendants.forEach(ProcessHandle::destroyForcibly);
        process.destroyForcibly();
        process.waitFor(STOP_TIMEOUT.toMillis(), TimeUnit.MILLISECONDS);
        for (ProcessHandle descendant : descendants) {
            descendant.onExit().completeOnTimeout(descendant, STOP_TIMEOUT.toMillis(), TimeUnit.MILLISECONDS).join();
        }
    }

    /** Stops whatever still runs: a test that failed half way leaves nothing behind. */
    @Override
    public void close() throws InterruptedException {
        if (process.isAlive() || descendants.stream().anyMatch(ProcessHandle::isAlive)) {
            stop();
        }
    }
}
