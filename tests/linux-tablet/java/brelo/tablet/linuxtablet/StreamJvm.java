package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.File;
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
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;

/**
 * A child JVM on the product jar running StreamScript: a pen stream with the pointer-learned
 * mapping, on the desktop's display, nothing on java.library.path. Every line it prints goes
 * to stream.log; its samples are kept in the order they came.
 */
final class StreamJvm implements TestRun.Stoppable {
    private static final Path PRODUCT_JAR = Paths.get(System.getProperty("scribix.productJar"));
    private static final Path SCRIPT_JAR = Paths.get(System.getProperty("scribix.scriptJar"));
    /** Far beyond the slowest answer seen on a loaded machine: a wait this long is a hang. */
    private static final long ANSWER_TIMEOUT_SECONDS = 60;

    /** One report the listener got: when, the packet, and its screen position (NaN: none). */
    record Sample(long nanoTime, Report report, double screenX, double screenY) {
        boolean hasScreenPosition() {
            return !Double.isNaN(screenX);
        }

        static Sample parse(String line) {
            String[] f = line.split(" ");
            Report report = Report.parse(String.join(" ", List.of(f).subList(2, 10)));
            return new Sample(Long.parseLong(f[1]), report, coordinate(f[10]), coordinate(f[11]));
        }

        private static double coordinate(String field) {
            return field.equals("none") ? Double.NaN : Double.parseDouble(field);
        }
    }

    private final Process process;
    private final Writer commands;
    private final Path log;
    private final Path errors;
    private final List<Sample> samples = new ArrayList<>();
    private final LinkedBlockingQueue<String> answers = new LinkedBlockingQueue<>();

    /** Starts the child with the desktop's environment ({@link Desktop#environment()}). */
    StreamJvm(Path folder, Map<String, String> desktop) throws IOException {
        log = folder.resolve("stream.log");
        errors = folder.resolve("stream.stderr");
        List<String> command = List.of(Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-Djava.library.path=" + Files.createDirectories(folder.resolve("no-libraries")),
                "-Dscribix.cache.dir=" + folder.resolve("cache"),
                "-cp", PRODUCT_JAR + File.pathSeparator + SCRIPT_JAR, "brelo.tablet.linuxtablet.StreamScript");
        ProcessBuilder builder = TabletJvm.onDesktop(new ProcessBuilder(command).redirectError(errors.toFile()), desktop);
        Files.writeString(log, String.join(" ", command) + "\n" + desktop + "\n", StandardCharsets.UTF_8);
        process = builder.start();
        commands = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
        TestRun.readLines(process, "stream-jvm-output", this::take);
    }

    /** The first line: {@code started}, or why it did not. */
    String started() throws InterruptedException {
        return answer("the stream's start");
    }

    /** Whether the stream says it knows screen positions now. */
    boolean known() throws IOException, InterruptedException {
        send("known");
        String answer = answer("known");
        if (!answer.startsWith("known ")) {
            fail("known was answered \"" + answer + "\"");
        }
        return answer.equals("known true");
    }

    /** Every sample so far, in the order the listener got them. */
    synchronized List<Sample> samples() {
        return List.copyOf(samples);
    }

    /** Waits, bounded, until the samples so far satisfy {@code condition}. */
    List<Sample> awaitSamples(String what, Predicate<List<Sample>> condition) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(ANSWER_TIMEOUT_SECONDS);
        while (!condition.test(samples())) {
            if (System.nanoTime() > deadline) {
                List<Sample> all = samples();
                fail(what + ": not within " + ANSWER_TIMEOUT_SECONDS + " s; " + all.size() + " samples"
                        + (all.isEmpty() ? "" : ", the newest " + all.get(all.size() - 1)) + "; the log in " + log);
            }
            Thread.sleep(5);
        }
        return samples();
    }

    /**
     * Waits, bounded, until the newest sample satisfies {@code endState}: the pen's reports of
     * a segment are all in once its last shows, however long they took to come.
     */
    List<Sample> awaitNewest(String what, Predicate<Sample> endState) throws InterruptedException {
        return awaitSamples(what, all -> !all.isEmpty() && endState.test(all.get(all.size() - 1)));
    }

    /** Stops the stream, and checks the program ended with status 0 having printed no error. */
    void quitCleanly() throws IOException, InterruptedException {
        send("quit");
        assertEquals("bye", answer("quit"));
        if (!process.waitFor(ANSWER_TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            fail("the child JVM did not end after quit");
        }
        assertEquals(0, process.exitValue(), "the child JVM's exit status; see " + errors);
        assertEquals("", Files.readString(errors, StandardCharsets.UTF_8), "the child's standard error");
    }

    private void send(String command) throws IOException {
        commands.write(command + "\n");
        commands.flush();
    }

    private String answer(String what) throws InterruptedException {
        String line = answers.poll(ANSWER_TIMEOUT_SECONDS, TimeUnit.SECONDS);
        if (line == null || line.equals(TestRun.ENDED)) {
            fail("the stream JVM gave no answer for " + what + (line == null ? " in time" : ": it ended")
                    + "; see " + log + " and " + errors);
        }
        return line;
    }

    /** One line of the child's output: logged, and kept as a sample or an answer. */
    private void take(String line) throws IOException {
        if (line.equals(TestRun.ENDED)) {
            answers.add(line);
            return;
        }
        Files.writeString(log, line + "\n", StandardCharsets.UTF_8, StandardOpenOption.APPEND);
        if (line.startsWith("sample ")) {
            Sample sample = Sample.parse(line);
            synchronized (this) {
                samples.add(sample);
            }
        } else {
            answers.add(line);
        }
    }

    @Override
    public void stop() throws InterruptedException {
        TestRun.endInput(commands, process, 10);
    }

    @Override
    public String toString() {
        return "the stream JVM (pid " + process.pid() + ")";
    }
}
