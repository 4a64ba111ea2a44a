package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;

/**
 * A sketch pad (either toolkit's) in a JVM of its own, run with {@code --commands}: the test
 * asks it for its newest report and ends it by ending its input, once it has seen the pad
 * draw what the pen played. Its output (and standard error) goes to sketchpad.log, after the
 * command.
 */
final class SketchPadJvm implements TestRun.Stoppable {
    /** Far beyond the slowest wait seen on a loaded machine: a wait this long is a hang. */
    static final long HANG_SECONDS = 60;

    /** The pad's answer to {@code newest}: the place on its canvas and the pressure, 0..1. */
    record Newest(double x, double y, double pressure) {
        static Newest parse(String answer) {
            String[] fields = answer.split(" ");
            if (fields.length != 4) {
                return null;   // "newest none"
            }
            return new Newest(Double.parseDouble(fields[1]), Double.parseDouble(fields[2]),
                    Double.parseDouble(fields[3]));
        }
    }

    final Path log;
    private final Process process;
    private final Writer commands;
    private final List<String> lines = new ArrayList<>();
    private boolean ended;

    /**
     * The pad in a JVM of this test's Java, with {@code padArguments} (its class path, class
     * and options), a cache folder of its own in {@code folder}, and the desktop's environment.
     */
    static SketchPadJvm start(List<String> padArguments, Map<String, String> desktop, Path folder)
            throws IOException {
        List<String> command = new ArrayList<>(List.of(
                Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-Dscribix.cache.dir=" + folder.resolve("cache")));
        command.addAll(padArguments);
        return new SketchPadJvm(command, desktop, folder);
    }

    private SketchPadJvm(List<String> command, Map<String, String> desktop, Path folder) throws IOException {
        log = folder.resolve("sketchpad.log");
        Files.writeString(log, String.join(" ", command) + "\n", StandardCharsets.UTF_8);
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().remove("WAYLAND_DISPLAY");
        builder.environment().putAll(desktop);
        process = builder.start();
        commands = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
        TestRun.readLines(process, "sketch-pad-output", this::take);
    }

    private synchronized void take(String line) throws IOException {
        if (line.equals(TestRun.ENDED)) {
            ended = true;
        } else {
            lines.add(line);
            Files.writeString(log, line + "\n", StandardCharsets.UTF_8, StandardOpenOption.APPEND);
        }
        notifyAll();
    }

    /** Everything the pad has printed so far, a line each. */
    synchronized List<String> lines() {
        return List.copyOf(lines);
    }

    boolean isAlive() {
        return process.isAlive();
    }

    /** Waits until a line the pad printed matches, and returns the first that does. */
    String awaitLine(String what, Predicate<String> wanted) throws InterruptedException {
        return awaitMatch(what, wanted, 1);
    }

    /** Waits until {@code count} lines the pad printed match, and returns the last of them. */
    private synchronized String awaitMatch(String what, Predicate<String> wanted, int count)
            throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(HANG_SECONDS);
        for (;;) {
            int matched = 0;
            for (String line : lines) {
                if (wanted.test(line) && ++matched == count) {
                    return line;
                }
            }
            long left = deadline - System.nanoTime();
            if (ended || left <= 0) {
                return fail(what + ": " + (ended ? "the sketch pad ended" : "nothing in " + HANG_SECONDS + " s")
                        + "; see " + log);
            }
            TimeUnit.NANOSECONDS.timedWait(this, left);
        }
    }

    /** Asks for the newest report the pad has drawn; {@code null} while none had a place. */
    Newest newest() throws IOException, InterruptedException {
        int asked;
        synchronized (this) {
            asked = (int) lines.stream().filter(line -> line.startsWith("newest ")).count() + 1;
        }
        commands.write("newest\n");
        commands.flush();
        return Newest.parse(awaitMatch("the answer to newest", line -> line.startsWith("newest "), asked));
    }

    /** Asks for the newest report until it satisfies {@code drawn}: the pad has drawn that far. */
    Newest awaitNewest(String what, Predicate<Newest> drawn) throws IOException, InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(HANG_SECONDS);
        for (Newest newest = newest(); ; newest = newest()) {
            if (newest != null && drawn.test(newest)) {
                return newest;
            }
            if (System.nanoTime() > deadline) {
                return fail("the sketch pad never drew " + what + " within " + HANG_SECONDS + " s; its newest report "
                        + newest + "; see " + log);
            }
            Thread.sleep(20);   // it draws on meanwhile
        }
    }

    /** Ends its input, as the end of the run, and returns its exit status. */
    int finish() throws InterruptedException {
        try {
            commands.close();
        } catch (IOException alreadyGone) {
            // It ended on its own; its status says how.
        }
        if (!process.waitFor(HANG_SECONDS, TimeUnit.SECONDS)) {
            fail("the sketch pad did not end within " + HANG_SECONDS + " s of the end of its input; see " + log);
        }
        return process.exitValue();
    }

    @Override
    public void stop() throws InterruptedException {
        TestRun.terminate(process);
    }

    @Override
    public String toString() {
        return "the sketch pad (pid " + process.pid() + ")";
    }
}
