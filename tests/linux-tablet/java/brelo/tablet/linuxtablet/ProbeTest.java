package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;

/**
 * {@code java -jar scribix-linux.jar --seconds N}, as a user runs it, on the virtual pen:
 * nothing on java.library.path, the X Input driver by default, and the pressure rising.
 * Its output is kept in probe.txt.
 */
@Timeout(value = 60, unit = TimeUnit.SECONDS)
class ProbeTest {
    private static final Path LINUX_JAR = Paths.get(System.getProperty("scribix.linuxJar"));
    /** Long enough for the pen's few hundred milliseconds, with room for a busy machine. */
    private static final String PROBE_SECONDS = "5";
    private static final long TIMEOUT_SECONDS = 60;
    private static final String END = "\0end";
    /** A packet line: x, y, z, pressure/span, the bar, ... */
    private static final Pattern PACKET_LINE =
            Pattern.compile("^\\s*-?\\d+\\s+-?\\d+\\s+-?\\d+\\s+(-?\\d+)/(-?\\d+)\\s+\\[");
    private static final Pattern SUMMARY = Pattern.compile(
            "Pressure from (-?\\d+) to (-?\\d+); at most \\d+% of its span \\((-?\\d+) of (-?\\d+)\\): pressure reaches"
            + " the program\\.");

    @RegisterExtension final TestRun run = new TestRun();

    @Test
    void theProbeShowsThePressureRisingWithNothingOnTheLibraryPath() throws Exception {
        PenTabletX server = run.stopAfterwards(PenTabletX.start(run.folder()));
        VirtualPen pen = run.stopAfterwards(new VirtualPen(server, run.folder()));
        PenFacts facts = PenFacts.read(run, server, pen);
        DeviceFacts stylus = facts.of(Tool.STYLUS);
        Path cache = run.folder().resolve("cache");
        Path noLibraries = Files.createDirectories(run.folder().resolve("no-libraries"));
        ProcessBuilder builder = new ProcessBuilder(
                Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-Djava.library.path=" + noLibraries, "-Dscribix.cache.dir=" + cache,
                "-jar", LINUX_JAR.toString(), "--seconds", PROBE_SECONDS)
                .redirectError(run.folder().resolve("probe.stderr").toFile());
        for (String variable : List.of("LD_LIBRARY_PATH", "LD_PRELOAD", "SCRIBIX_SESSION", "WAYLAND_DISPLAY")) {
            builder.environment().remove(variable);
        }
        builder.environment().put("DISPLAY", server.display());
        Process probe = run.stopAfterwards(new Probe(builder.start())).process;
        LinkedBlockingQueue<String> lines = new LinkedBlockingQueue<>();
        Path printed = run.folder().resolve("probe.txt");
        Thread reader = new Thread(() -> readLines(probe, lines, printed), "probe-output");
        reader.setDaemon(true);
        reader.start();

        // The pen plays once the context is open, so every packet reaches the probe.
        List<String> output = new ArrayList<>();
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(TIMEOUT_SECONDS);
        while (!output.contains("Tablet context opened.")) {
            String line = lines.poll(Math.max(0, deadline - System.nanoTime()), TimeUnit.NANOSECONDS);
            if (line == null || line.equals(END)) {
                fail("the probe did not open the tablet context within " + TIMEOUT_SECONDS + " s: " + output
                        + " (see probe.stderr)");
            }
            output.add(line);
        }
        pen.play("pressing", "tool pen", "move 6000 4500 4", "touch down", "pressure 40000 20", "hold 100",
                "leave", "hold 50");
        if (!probe.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            fail("the probe did not end after " + PROBE_SECONDS + " s");
        }
        reader.join(TimeUnit.SECONDS.toMillis(10));
        lines.drainTo(output);
        output.remove(END);
        String all = String.join("\n", output);
        assertEquals(0, probe.exitValue(), all);
        assertEquals("A tablet driver answers.", output.get(0), all);

        // While the tip is down (a span from the press mark, where the X server put the tip
        // down), the pressure only rises, and it reaches what the pen pressed.
        List<Integer> pressed = new ArrayList<>();
        for (String line : output) {
            Matcher packet = PACKET_LINE.matcher(line);
            if (!packet.find() || Integer.parseInt(packet.group(2)) == stylus.fullSpan()) {
                continue;
            }
            assertTrue(facts.spanFromPress(Tool.STYLUS, Integer.parseInt(packet.group(2))),
                    "a span of the tip up (" + stylus.fullSpan() + ") or " + facts.pressSpanRule(Tool.STYLUS) + ": "
                            + line + "\n" + all);
            pressed.add(Integer.parseInt(packet.group(1)));
        }
        assertTrue(!pressed.isEmpty(), "packet lines with the tip down:\n" + all);
        for (int i = 1; i < pressed.size(); i++) {
            assertTrue(pressed.get(i) >= pressed.get(i - 1), "the pressure rises: " + pressed + "\n" + all);
        }
        // The summary's highest pressure over the base of its span is what the pen pressed.
        int top = stylus.axisPressure(40000);
        int tolerance = stylus.fullSpan() / 1024;
        Matcher summary = SUMMARY.matcher(all);
        assertTrue(summary.find(), "the summary says the pressure reached the program:\n" + all);
        int highest = Integer.parseInt(summary.group(2));
        int summarySpan = Integer.parseInt(summary.group(4));
        assertTrue(facts.spanFromPress(Tool.STYLUS, summarySpan),
                "the summary's span is " + facts.pressSpanRule(Tool.STYLUS) + ":\n" + all);
        assertTrue(Math.abs(highest + stylus.pressMarkOf(summarySpan) - top) <= tolerance,
                "the summary's highest pressure over its base is " + top + " ± " + tolerance + ":\n" + all);
        assertTrue(Integer.parseInt(summary.group(1)) < highest, all);

        // The library came from the jar's default platform folder: the X Input driver.
        try (Stream<Path> folders = Files.list(cache)) {
            List<String> names = folders.map(path -> path.getFileName().toString()).toList();
            assertEquals(1, names.size(), names.toString());
            assertTrue(names.get(0).matches(".*-linux-x86-64-[0-9a-f]{12}"), "the cache's folder: " + names);
        }
    }

    private static void readLines(Process process, LinkedBlockingQueue<String> lines, Path copy) {
        try (BufferedReader output = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            StringBuilder text = new StringBuilder();
            for (String line = output.readLine(); line != null; line = output.readLine()) {
                lines.add(line);
                text.append(line).append('\n');
                Files.writeString(copy, text, StandardCharsets.UTF_8);
            }
        } catch (IOException ended) {
            // The probe is gone; the test says what it printed.
        }
        lines.add(END);
    }

    /** The probe's process, ended by its handle should the test end first. */
    private record Probe(Process process) implements TestRun.Stoppable {
        @Override
        public void stop() throws InterruptedException {
            TestRun.terminate(process);
        }
    }
}
