package brelo.tablet.linuxtablet;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.UncheckedIOException;
import java.io.Writer;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayDeque;
import java.util.Comparator;
import java.util.Deque;
import java.util.LinkedHashSet;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.extension.AfterEachCallback;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.extension.TestWatcher;
import org.junit.jupiter.params.ParameterizedTest;

/**
 * One test's run: a folder of its own under the build tree for everything it starts (X
 * server, pen, child JVMs, their logs and the library cache), the processes it started,
 * stopped after it in reverse order (each by its own handle, never by name), and where the
 * logs are when it fails.
 */
final class TestRun implements BeforeEachCallback, AfterEachCallback, TestWatcher {
    static final Path RUNS = Paths.get(System.getProperty("scribix.linuxTablet.runs"));

    /** Whatever any run started and has not stopped yet, for the JVM's shutdown. */
    private static final Set<Stoppable> RUNNING = new LinkedHashSet<>();

    static {
        // Should the test JVM itself be ended (ctest's timeout, Ctrl-C), its X servers, pens
        // and child JVMs go with it.
        Runtime.getRuntime().addShutdownHook(new Thread(TestRun::stopEverything, "stop-what-tests-started"));
    }

    private Path folder;
    private final Deque<Stoppable> started = new ArrayDeque<>();

    @Override
    public void beforeEach(ExtensionContext context) throws Exception {
        // A test that runs once per chain (or per tool) has a folder for each run.
        Method test = context.getRequiredTestMethod();
        String name = context.getRequiredTestClass().getSimpleName() + "." + test.getName()
                + (test.isAnnotationPresent(ParameterizedTest.class) ? "." + context.getDisplayName() : "");
        folder = RUNS.resolve(name.replaceAll("[^A-Za-z0-9._-]+", "_"));
        // An X server that an earlier run of this test left behind is stopped by the pid
        // it recorded before the folder goes.
        Chain.stopLeftovers(folder);
        deleteTree(folder);
        Files.createDirectories(folder);
    }

    /** This test's folder. */
    Path folder() {
        return folder;
    }

    /** Something a test started: a process, or a server that a script stops. */
    interface Stoppable {
        /** Stops it, by its own handle or pid; once stopped, does nothing. */
        void stop() throws IOException, InterruptedException;
    }

    /** Ends {@code process} by its handle: SIGTERM, then SIGKILL if it lingers; each wait bounded. */
    static void terminate(Process process) throws InterruptedException {
        process.destroy();
        if (!process.waitFor(10, TimeUnit.SECONDS)) {
            process.destroyForcibly().waitFor(10, TimeUnit.SECONDS);
        }
    }

    /** The last line {@link #readLines} hands over: the child's output has ended. */
    static final String ENDED = "\0ended";

    /** What a child's output is read into, one line at a time. */
    interface LineHandler {
        void take(String line) throws IOException;
    }

    /**
     * Reads the child's standard output on a daemon thread of its own, so that a bounded wait
     * for it can always fire, handing over each line and then {@link #ENDED}.
     */
    static void readLines(Process process, String threadName, LineHandler handler) {
        Thread reader = new Thread(() -> {
            try (BufferedReader output = new BufferedReader(new InputStreamReader(
                    process.getInputStream(), StandardCharsets.UTF_8))) {
                for (String line = output.readLine(); line != null; line = output.readLine()) {
                    handler.take(line);
                }
            } catch (IOException ended) {
                // The child is gone; the waits for its output say so.
            }
            try {
                handler.take(ENDED);
            } catch (IOException cannotSayIt) {
                // Only the ending's own bookkeeping failed; the waits still end on their bound.
            }
        }, threadName);
        reader.setDaemon(true);
        reader.start();
    }

    /**
     * Ends a child that reads commands: closes its input, so that it returns; killed, by its
     * handle, if it lingers.
     */
    static void endInput(Writer commands, Process process, long waitSeconds) throws InterruptedException {
        try {
            commands.close();
        } catch (IOException alreadyGone) {
            // It ended on its own.
        }
        if (!process.waitFor(waitSeconds, TimeUnit.SECONDS)) {
            process.destroyForcibly().waitFor(waitSeconds, TimeUnit.SECONDS);
        }
    }

    /** Keeps {@code process} to be stopped after the test, whatever happens. */
    <T extends Stoppable> T stopAfterwards(T process) {
        started.push(process);
        synchronized (RUNNING) {
            RUNNING.add(process);
        }
        return process;
    }

    @Override
    public void afterEach(ExtensionContext context) {
        while (!started.isEmpty()) {
            Stoppable process = started.pop();
            stop(process);
            synchronized (RUNNING) {
                RUNNING.remove(process);
            }
        }
    }

    @Override
    public void testFailed(ExtensionContext context, Throwable cause) {
        System.out.println("FAILED: " + context.getDisplayName() + "\n  logs in " + folder + ": " + logFiles());
    }

    private String logFiles() {
        try (Stream<Path> files = Files.list(folder)) {
            return files.filter(Files::isRegularFile)
                    .map(path -> path.getFileName().toString())
                    .filter(name -> name.endsWith(".log") || name.endsWith(".stderr") || name.endsWith(".txt"))
                    .sorted()
                    .collect(Collectors.joining(", "));
        } catch (IOException e) {
            return "(cannot list: " + e + ")";
        }
    }

    private static void stop(Stoppable process) {
        try {
            process.stop();
        } catch (Exception e) {
            System.out.println("could not stop " + process + ": " + e);
        }
    }

    private static void stopEverything() {
        synchronized (RUNNING) {
            Deque<Stoppable> newestFirst = new ArrayDeque<>();
            RUNNING.forEach(newestFirst::push);
            newestFirst.forEach(TestRun::stop);
            RUNNING.clear();
        }
    }

    private static void deleteTree(Path root) throws IOException {
        if (!Files.exists(root)) {
            return;
        }
        try (Stream<Path> paths = Files.walk(root)) {
            paths.sorted(Comparator.reverseOrder()).forEach(path -> {
                try {
                    Files.delete(path);
                } catch (IOException e) {
                    throw new UncheckedIOException(e);
                }
            });
        }
    }
}
