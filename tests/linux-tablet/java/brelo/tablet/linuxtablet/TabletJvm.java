package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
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
import java.util.Optional;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * A child JVM on scribix.jar and the scripted program TabletScript, with
 * -Xcheck:jni and an empty java.library.path: the library can only come from where the
 * jar's own loader put it (a cache folder of the test's own). The test asks it one call at
 * a time. The conversation goes to child.log, its standard error to child.stderr.
 */
final class TabletJvm implements TestRun.Stoppable {
    private static final Path PRODUCT_JAR = Paths.get(System.getProperty("scribix.productJar"));
    private static final Path SCRIPT_JAR = Paths.get(System.getProperty("scribix.scriptJar"));
    private static final String SCRIPT_CLASS = "brelo.tablet.linuxtablet.TabletScript";
    /** The first answer waits for the JVM to start and the loader to extract the library. */
    /** Far beyond the slowest answer seen on a loaded machine: only a hang takes this long. */
    private static final long ANSWER_TIMEOUT_SECONDS = 60;

    private final Process process;
    private final Writer commands;
    private final Path conversation;
    private final Path errors;
    private final Path cache;
    private final LinkedBlockingQueue<String> lines = new LinkedBlockingQueue<>();
    private final List<Report> reports = new ArrayList<>();
    private int emptyReads;

    /**
     * Starts the child with {@code desktop} in its environment (DISPLAY, and WAYLAND_DISPLAY on
     * a Wayland desktop), or with no display at all when it is empty (neither set).
     */
    TabletJvm(Path folder, Map<String, String> desktop) throws IOException {
        conversation = folder.resolve("child.log");
        errors = folder.resolve("child.stderr");
        cache = folder.resolve("cache");
        Path noLibraries = Files.createDirectories(folder.resolve("no-libraries"));
        List<String> command = List.of(
                Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-Xcheck:jni",
                "-Djava.library.path=" + noLibraries,
                "-Dscribix.cache.dir=" + cache,
                "-cp", PRODUCT_JAR + File.pathSeparator + SCRIPT_JAR,
                SCRIPT_CLASS);
        ProcessBuilder builder = onDesktop(new ProcessBuilder(command).redirectError(errors.toFile()), desktop);
        Files.writeString(conversation, String.join(" ", command) + "\n" + desktop + "\n", StandardCharsets.UTF_8);
        process = builder.start();
        commands = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
        TestRun.readLines(process, "tablet-jvm-output", lines::add);
    }

    /**
     * A JVM's environment as a user's program has it on {@code desktop} (empty: no display at
     * all): nothing that could hand it a library or a session but the jar.
     */
    static ProcessBuilder onDesktop(ProcessBuilder builder, Map<String, String> desktop) {
        Map<String, String> environment = builder.environment();
        for (String variable : List.of("LD_LIBRARY_PATH", "LD_PRELOAD", "SCRIBIX_SESSION", "DISPLAY",
                "WAYLAND_DISPLAY")) {
            environment.remove(variable);
        }
        environment.putAll(desktop);
        return builder;
    }

    /** Where the jar's loader puts the library for this JVM. */
    Path cache() {
        return cache;
    }

    /** Sends one command and returns its answer, the child's next line. */
    String ask(String command) throws IOException, InterruptedException {
        commands.write(command + "\n");
        commands.flush();
        String answer = lines.poll(ANSWER_TIMEOUT_SECONDS, TimeUnit.SECONDS);
        if (answer == null || answer.equals(TestRun.ENDED)) {
            log(command, "(no answer)");
            fail("the child JVM gave no answer to \"" + command + "\""
                    + (answer == null ? " within " + ANSWER_TIMEOUT_SECONDS + " s" : ": it ended") + "; "
                    + errorsSaid());
        }
        log(command, answer);
        return answer;
    }

    boolean available() throws IOException, InterruptedException {
        String answer = ask("available");
        assertTrue(answer.equals("available true") || answer.equals("available false"), answer);
        return answer.endsWith("true");
    }

    /** {@code initialized}, or {@code threw <class>: <message>}. */
    String initialize() throws IOException, InterruptedException {
        return ask("initialize");
    }

    /** One readPacket: the report, or empty when it returned false. Fails on anything else. */
    Optional<Report> read() throws IOException, InterruptedException {
        String answer = ask("read");
        if (answer.equals("none")) {
            return Optional.empty();
        }
        if (!answer.startsWith("packet ")) {
            fail("readPacket answered \"" + answer + "\"");
        }
        Report report = Report.parse(answer.substring("packet ".length()));
        reports.add(report);
        return Optional.of(report);
    }

    /** The newest report of this JVM's whole run. */
    Optional<Report> newest() {
        return reports.isEmpty() ? Optional.empty() : Optional.of(reports.get(reports.size() - 1));
    }

    /** The last reports, one a line, for a failure's message. */
    String recent() {
        StringBuilder text = new StringBuilder();
        for (Report report : reports.subList(Math.max(0, reports.size() - 8), reports.size())) {
            text.append("\n    ").append(report);
        }
        return text.length() == 0 ? " (no report at all)" : text.toString();
    }

    /**
     * Ends the program with {@code quit} and checks that it ended with status 0 and that it
     * printed nothing but its answers, on either stream: no JNI warning, no word from the
     * driver.
     */
    void quitCleanly() throws IOException, InterruptedException {
        assertEquals("bye", ask("quit"));
        if (!process.waitFor(ANSWER_TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            fail("the child JVM did not end after quit");
        }
        assertEquals(0, process.exitValue(), "the child JVM's exit status; " + errorsSaid());
        String last = lines.poll(ANSWER_TIMEOUT_SECONDS, TimeUnit.SECONDS);
        assertEquals(TestRun.ENDED, last, "the child printed more than its answers");
        assertEquals("", Files.readString(errors, StandardCharsets.UTF_8), "the child's standard error");
    }

    private String errorsSaid() {
        try {
            String said = Files.readString(errors, StandardCharsets.UTF_8);
            return said.isEmpty() ? "nothing on its standard error" : "its standard error:\n" + said;
        } catch (IOException e) {
            return "its standard error cannot be read: " + e;
        }
    }

    /** One exchange a line; empty reads are counted, not written one by one. */
    private void log(String command, String answer) throws IOException {
        if (command.equals("read") && answer.equals("none")) {
            emptyReads++;
            return;
        }
        String line = (emptyReads > 0 ? emptyReads + " × read: none\n" : "") + command + ": " + answer + "\n";
        emptyReads = 0;
        Files.writeString(conversation, line, StandardCharsets.UTF_8, StandardOpenOption.APPEND);
    }

    /** Ends its input (the program returns); killed, by its handle, if it lingers. */
    @Override
    public void stop() throws InterruptedException {
        TestRun.endInput(commands, process, 10);
    }

    @Override
    public String toString() {
        return "the child JVM (pid " + process.pid() + ")";
    }
}
