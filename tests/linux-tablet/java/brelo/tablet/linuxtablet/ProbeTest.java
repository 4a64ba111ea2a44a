package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import brelo.tablet.linuxtablet.PenFacts.PenAt;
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
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * {@code java -jar scribix.jar}, as a user runs it, on the virtual pen on either chain:
 * nothing on java.library.path, the X Input driver by default, the pressure rising, the
 * eraser as the eraser, and every line where the pen is on the screen. It runs until the
 * test has seen the pen's last report among its lines, and is then ended as Ctrl-C ends it,
 * through the JVM's shutdown (SIGTERM, which a shell never ignores for a job it started in
 * the background, as it does SIGINT). Its output is kept in probe.txt.
 */
@Timeout(value = 180, unit = TimeUnit.SECONDS)
class ProbeTest {
    private static final Path PRODUCT_JAR = Paths.get(System.getProperty("scribix.productJar"));
    /** Far beyond the slowest wait seen on a loaded machine: a wait this long is a hang. */
    private static final long TIMEOUT_SECONDS = 60;
    /** The JVM's exit status when SIGTERM ended it: 128 + 15. */
    private static final int ENDED_BY_SIGTERM = 143;
    private static final String END = "\0end";
    /** A packet line: x, y, z, pressure/span, the bar, the percentage, azimuth, altitude, cursor. */
    private static final Pattern PACKET_LINE = Pattern.compile("^\\s*(-?\\d+)\\s+(-?\\d+)\\s+(-?\\d+)\\s+(-?\\d+)/(-?\\d+)"
            + "\\s+\\[[#-]*\\]\\s+-?\\d+%\\s+(-?\\d+)\\s+(-?\\d+)\\s+(tip|eraser|cursor) (\\d+)$");
    private static final Pattern SUMMARY = Pattern.compile(
            "Pressure from (-?\\d+) to (-?\\d+); at most \\d+% of its span \\((-?\\d+) of (-?\\d+)\\): pressure reaches"
            + " the program\\.");

    @RegisterExtension final TestRun run = new TestRun();

    /** A packet line of the probe: the packet, and the name it gave the cursor. */
    private record Line(Report report, String cursorName, String text) {}

    @ParameterizedTest(name = "{0}")
    @EnumSource(Chain.class)
    void theProbeShowsThePenWithNothingOnTheLibraryPath(Chain chain) throws Exception {
        Desktop desktop = run.stopAfterwards(chain.start(run.folder()));
        VirtualPen pen = run.stopAfterwards(new VirtualPen(desktop.penDevice(), run.folder()));
        PenFacts.Measured measured = PenFacts.measure(run, desktop, pen);
        Path cache = run.folder().resolve("cache");
        Path noLibraries = Files.createDirectories(run.folder().resolve("no-libraries"));
        ProcessBuilder builder = TabletJvm.onDesktop(new ProcessBuilder(
                Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-Djava.library.path=" + noLibraries, "-Dscribix.cache.dir=" + cache,
                "-jar", PRODUCT_JAR.toString())
                .redirectError(run.folder().resolve("probe.stderr").toFile()), desktop.environment());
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
        PenFacts facts = measured.with(desktop.defaultContext(cache));
        DeviceFacts stylus = facts.of(Tool.STYLUS);
        pen.play("pressing, then the eraser", "tool pen", "move 6000 4500 4", "touch down", "pressure 40000 20",
                "hold 100", "leave", "hold 50", "tool eraser", "move 9000 7000 3", "hold 100", "leave", "hold 50");
        // The pen's last report: the eraser where it left, with no pressure.
        PenAt eraserLeft = new PenAt(Tool.ERASER, 9000, 7000, 0);
        long printedBy = System.nanoTime() + TimeUnit.SECONDS.toNanos(TIMEOUT_SECONDS);
        while (!lastReportShows(output, facts, eraserLeft)) {
            String line = lines.poll(Math.max(0, printedBy - System.nanoTime()), TimeUnit.NANOSECONDS);
            if (line == null || line.equals(END)) {
                fail("the probe never printed the pen's last report (" + eraserLeft + ") within " + TIMEOUT_SECONDS
                        + " s:\n" + String.join("\n", output) + "\n(see probe.stderr)");
            }
            output.add(line);
        }
        // SIGTERM: the JVM shuts down as on Ctrl-C, and the probe prints its summary. By the
        // handle: Process.destroy would close the pipe that the summary comes through.
        probe.toHandle().destroy();
        if (!probe.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            fail("the probe did not end within " + TIMEOUT_SECONDS + " s of SIGTERM");
        }
        reader.join(TimeUnit.SECONDS.toMillis(TIMEOUT_SECONDS));
        lines.drainTo(output);
        output.remove(END);
        String all = String.join("\n", output);
        assertEquals(ENDED_BY_SIGTERM, probe.exitValue(), all);
        assertEquals("A tablet driver answers.", output.get(0), all);

        // Every line is a report as a program gets it, and names its tool as the tool it is.
        List<Line> packets = new ArrayList<>();
        for (String text : output) {
            Matcher packet = PACKET_LINE.matcher(text);
            if (packet.find()) {
                Line line = new Line(reportOf(packet), packet.group(8), text);
                facts.assertPlausible(line.report(), "the probe's line \"" + text + "\"");
                Tool tool = Tool.ofCursor(line.report().cursor());
                assertEquals(tool == Tool.STYLUS ? "tip" : "eraser", line.cursorName(), "the probe's line " + text);
                packets.add(line);
            }
        }
        assertTrue(output.contains("" + packets.size() + " packets read, from tip 1, eraser 2."),
                "the summary names the tip and the eraser:\n" + all);

        // While the pen presses, the pressure only rises, and it reaches what the pen pressed,
        // where the pen pressed it.
        List<Line> pressing = packets.stream().filter(line -> line.report().cursor() == Tool.STYLUS.cursor
                && stylus.rawPressure(line.report()) > stylus.pressure().min()).toList();
        assertTrue(!pressing.isEmpty(), "packet lines with the tip down:\n" + all);
        for (int i = 1; i < pressing.size(); i++) {
            assertTrue(stylus.rawPressure(pressing.get(i).report()) >= stylus.rawPressure(pressing.get(i - 1).report()),
                    "the pressure rises: " + pressing.get(i - 1).text() + ", then " + pressing.get(i).text() + "\n" + all);
        }
        facts.assertShows(pressing.get(pressing.size() - 1).report(), new PenAt(Tool.STYLUS, 6000, 4500, 40000),
                "the probe's last line pressing\n" + all);
        // The last line of each tool is where it left, with no pressure.
        for (PenAt left : List.of(new PenAt(Tool.STYLUS, 6000, 4500, 0), new PenAt(Tool.ERASER, 9000, 7000, 0))) {
            Line last = packets.stream().filter(line -> line.report().cursor() == left.tool().cursor)
                    .reduce((first, second) -> second)
                    .orElseThrow(() -> new AssertionError("no line of the " + left.tool() + ":\n" + all));
            facts.assertShows(last.report(), left, "the " + left.tool() + "'s last line\n" + all);
        }

        // The summary's highest pressure over the base of its span is what the pen pressed.
        int top = stylus.axisPressure(40000);
        int tolerance = stylus.fullSpan() / 1024;
        Matcher summary = SUMMARY.matcher(all);
        assertTrue(summary.find(), "the summary says the pressure reached the program:\n" + all);
        int highest = Integer.parseInt(summary.group(2));
        int summarySpan = Integer.parseInt(summary.group(4));
        assertTrue(facts.spanShows(Tool.STYLUS, 40000, summarySpan),
                "the summary's span is " + facts.spanRule(Tool.STYLUS, 40000) + ":\n" + all);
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

    /** Whether the probe's last line so far is a packet line that shows {@code pen}. */
    private static boolean lastReportShows(List<String> output, PenFacts facts, PenAt pen) {
        if (output.isEmpty()) {
            return false;
        }
        Matcher packet = PACKET_LINE.matcher(output.get(output.size() - 1));
        return packet.find() && facts.shows(reportOf(packet), pen);
    }

    /** The packet a line shows: the eight elements are groups 1 to 7 and 9; group 8 is the cursor's name. */
    private static Report reportOf(Matcher packet) {
        return Report.parse(String.join(" ", packet.group(1), packet.group(2), packet.group(3), packet.group(4),
                packet.group(5), packet.group(6), packet.group(7), packet.group(9)));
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
