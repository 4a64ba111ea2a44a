package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.sim.SimulatedDriver;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class ProbeTest {
    // The simulated default tablet: tip 1 and eraser 2, press mark 30, pressure axis 0..1023.
    private static final String PRESSED_TIP_LINE =
            "  1200   -340    7    500/993   [##########----------]  50% 1800  600  tip 1";
    private static final String HOVERING_ERASER_LINE =
            "    10     20   30     12/1023  [--------------------]   1%    0  900  eraser 2";

    private final ByteArrayOutputStream outBytes = new ByteArrayOutputStream();
    private final ByteArrayOutputStream errBytes = new ByteArrayOutputStream();
    private final PrintStream out = new PrintStream(outBytes, true, StandardCharsets.UTF_8);
    private final PrintStream err = new PrintStream(errBytes, true, StandardCharsets.UTF_8);

    @BeforeEach
    void freshDriver() {
        LibraryState.forgetCalibration();
    }

    @AfterEach
    void closeWhatIsOpen() {
        Scribix.closeTablet();
    }

    private String printed() {
        return outBytes.toString(StandardCharsets.UTF_8);
    }

    private static void queuePressedTip() {
        SimulatedDriver.queuePacket(ReadPacketTest.TIP, 1, 1200, -340, 7, 530, 1800, 600);
    }

    private static void queueHoveringEraser() {
        SimulatedDriver.queuePacket(ReadPacketTest.ERASER, 0, 10, 20, 30, 12, 0, 900);
    }

    @Test
    void inAPipeEachNewPacketGetsALineAndTheSummaryClosesTheTablet() {
        Probe probe = new Probe(out, false);
        assertEquals(Probe.OK, probe.open(err));
        assertEquals(1, SimulatedDriver.openContexts());
        queuePressedTip();
        assertTrue(probe.poll());
        queueHoveringEraser();
        assertTrue(probe.poll());
        assertFalse(probe.poll(), "nothing new");
        probe.finish();

        assertEquals(String.join("\n",
                        "A tablet driver answers.",
                        "Tablet context opened.",
                        PRESSED_TIP_LINE,
                        HOVERING_ERASER_LINE,
                        "2 packets read, from tip 1, eraser 2.",
                        "Pressure from 12 to 500; at most 50% of its span (500 of 993):"
                                + " pressure reaches the program.",
                        ""),
                printed());
        assertEquals(0, SimulatedDriver.openContexts());
        assertEquals("", errBytes.toString(StandardCharsets.UTF_8));
    }

    @Test
    void onATerminalTheLineIsRedrawnInPlaceWithoutEscapeCodes() {
        Probe probe = new Probe(out, true);
        assertEquals(Probe.OK, probe.open(err));
        outBytes.reset();
        queueHoveringEraser();
        probe.poll();
        queuePressedTip();
        probe.poll();
        probe.finish();

        // The shorter second line is padded over the end of the first.
        String padding = " ".repeat(HOVERING_ERASER_LINE.length() - PRESSED_TIP_LINE.length());
        assertTrue(printed().startsWith(
                        "\r" + HOVERING_ERASER_LINE + "\r" + PRESSED_TIP_LINE + padding + "\n2 packets read"),
                printed());
        assertFalse(printed().contains("\u001b"), printed());
    }

    @Test
    void onTheLightTouchSessionItShowsPressureBelowThePressMark() {
        // Step the session's clock a millisecond per poll: packets are 7 or 8 ms apart, so
        // every packet of the session gets a poll of its own.
        SimulatedDriver.loadSession(SessionPlaybackTest.SESSIONS.resolve("light-touch.session").toString());
        SimulatedDriver.useManualClock(true);
        Probe probe = new Probe(out, false);
        assertEquals(Probe.OK, probe.open(err));
        int polled = 0;
        for (int ms = 0; ms < 3000; ms++) {
            SimulatedDriver.advanceClock(1);
            polled += probe.poll() ? 1 : 0;
        }
        probe.finish();

        List<String> lines = printed().lines().toList();
        assertEquals(336, polled, "one line per packet of the session");
        assertEquals(2 + 336 + 2, lines.size());
        assertTrue(lines.stream().anyMatch(line -> line.matches(".* -[1-9][0-9]?/993 +\\[-{20}\\]   0% .*tip 1")),
                "a line with the tip down below its press mark: " + printed());
        String range = lines.get(lines.size() - 1);
        assertTrue(range.matches("Pressure from -[1-9][0-9]? to [1-9][0-9]+; at most .*reaches the program\\."),
                range);
        assertEquals("336 packets read, from tip 1.", lines.get(lines.size() - 2));
    }

    static Stream<Arguments> packetLines() {
        // Cursors pressed down (button 0) with press mark 30.
        return Stream.of(
                Arguments.of("below the press mark", 6, 0, 1023, "  -30/993   [--------------------]   0%",
                        "cursor 6"),
                Arguments.of("above the span", 4, 1100, 1023, " 1070/993   [####################] 100%",
                        "tip 4"),
                Arguments.of("just short of the span", 5, 1022, 1023, "  992/993   [###################-]  99%",
                        "eraser 5"),
                Arguments.of("no pressure axis", 1, 40, 0, "   10/-30   [--------------------]   0%",
                        "tip 1"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("packetLines")
    void aPacketLineShowsPressureSpanBarPercentAndCursor(
            String name, int cursor, int pressure, int pressureAxisMax, String pressureColumns,
            String cursorColumn) {
        SimulatedDriver.setCursor(cursor, 0, new byte[] {0, 1, 2}, new int[] {0, 30});
        SimulatedDriver.setPressureAxis(0, 0, pressureAxisMax);
        Probe probe = new Probe(out, false);
        assertEquals(Probe.OK, probe.open(err));
        outBytes.reset();
        SimulatedDriver.queuePacket(cursor, 1, 1, 2, 3, pressure, 4, 5);
        assertTrue(probe.poll());
        String line = printed().strip();
        assertTrue(line.contains(pressureColumns), line);
        assertTrue(line.endsWith("4    5  " + cursorColumn), line);
    }

    static Stream<Arguments> summaries() {
        return Stream.of(
                Arguments.of("no packet", List.of(),
                        List.of("No packet arrived: hold the pen over the tablet, or press it, while the probe runs.")),
                Arguments.of("no pressure", List.<Runnable>of(
                                () -> SimulatedDriver.queuePacket(ReadPacketTest.ERASER, 0, 10, 20, 0, 0, 0, 0)),
                        List.of("1 packet read, from eraser 2.",
                                "Pressure from 0 to 0; it never rose above 0% of its span: press the pen tip"
                                        + " on the tablet, or the pressure does not reach the program.")),
                Arguments.of("pressed, then lifted", List.<Runnable>of(
                                ProbeTest::queuePressedTip,
                                () -> SimulatedDriver.queuePacket(ReadPacketTest.TIP, 1, 0, 0, 0, 10, 0, 0),
                                ProbeTest::queueHoveringEraser),
                        List.of("3 packets read, from tip 1, eraser 2.",
                                "Pressure from -20 to 500; at most 50% of its span (500 of 993):"
                                        + " pressure reaches the program.")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("summaries")
    void theSummarySaysWhetherPressureReachedTheProgram(
            String name, List<Runnable> packets, List<String> summary) {
        Probe probe = new Probe(out, false);
        assertEquals(Probe.OK, probe.open(err));
        for (Runnable packet : packets) {
            packet.run();
            assertTrue(probe.poll());
        }
        outBytes.reset();
        probe.finish();
        assertEquals(String.join("\n", summary) + "\n", printed());
    }

    @Test
    void aRefusedOpenPrintsTheMessageAndEndsWithStatusOne() {
        SimulatedDriver.setOpenHandle(0);
        int status = Probe.run(new String[0], out, err, false, new AtomicBoolean());
        assertEquals(Probe.CONTEXT_REFUSED, status);
        assertEquals("Could not initialize tablet.\n", errBytes.toString(StandardCharsets.UTF_8));
        assertEquals("A tablet driver answers.\n", printed());
    }

    static Stream<Arguments> badArguments() {
        return Stream.of(
                Arguments.of((Object) new String[] {"--seconds"}),
                Arguments.of((Object) new String[] {"--seconds", "soon"}),
                Arguments.of((Object) new String[] {"--seconds", "-1"}),
                Arguments.of((Object) new String[] {"--seconds", "NaN"}),
                Arguments.of((Object) new String[] {"--seconds", "Infinity"}),
                Arguments.of((Object) new String[] {"--verbose"}));
    }

    @ParameterizedTest
    @MethodSource("badArguments")
    void argumentsItDoesNotUnderstandEndWithStatusTwoBeforeTouchingTheDriver(String[] args) {
        assertEquals(Probe.BAD_ARGUMENTS, Probe.run(args, out, err, false, new AtomicBoolean()));
        assertTrue(errBytes.toString(StandardCharsets.UTF_8).contains(Probe.USAGE));
        assertEquals(0, SimulatedDriver.calls().length);
    }

    @Test
    void helpPrintsTheUsageAndTouchesNothing() {
        assertEquals(Probe.OK, Probe.run(new String[] {"--help"}, out, err, false, new AtomicBoolean()));
        assertEquals(Probe.USAGE + "\n", printed());
        assertEquals(0, SimulatedDriver.calls().length);
    }

    @Test
    void aStopRequestEndsAnOpenEndedRunWithTheSummary() throws Exception {
        AtomicBoolean stop = new AtomicBoolean();
        AtomicInteger status = new AtomicInteger(-1);
        Thread probe = new Thread(() -> status.set(Probe.run(new String[0], out, err, false, stop)));
        queuePressedTip();
        probe.start();
        long deadline = System.nanoTime() + ChildProcess.TIMEOUT.toNanos();
        while (!printed().contains(PRESSED_TIP_LINE)) {
            assertTrue(System.nanoTime() < deadline, "the probe never printed the packet: " + printed());
            Thread.sleep(5);
        }
        stop.set(true);
        probe.join(ChildProcess.TIMEOUT.toMillis());
        assertFalse(probe.isAlive(), printed());
        assertEquals(Probe.OK, status.get());
        assertTrue(printed().endsWith("1 packet read, from tip 1.\nPressure from 500 to 500; at most 50% of its"
                + " span (500 of 993): pressure reaches the program.\n"), printed());
        assertEquals(0, SimulatedDriver.openContexts());
    }

    /** Queues what the scenario names, then runs the probe as {@code java -jar} would. */
    static final class Child {
        public static void main(String[] args) {
            switch (args[0]) {
                case "refused" -> SimulatedDriver.setOpenHandle(0);
                case "pressed" -> queuePressedTip();
                default -> throw new IllegalArgumentException(args[0]);
            }
            Probe.main(java.util.Arrays.copyOfRange(args, 1, args.length));
        }
    }

    @Test
    void inAChildJvmSecondsEndTheRunAndThePipeGetsPlainLines() throws Exception {
        ChildProcess.Finished child = JvmProcess.runMain(
                JvmProcess.LIBRARY_DIR.toString(), Child.class, "pressed", "--seconds", "0.3");
        assertEquals(Probe.OK, child.status(), child.output());
        assertEquals(String.join("\n",
                        "A tablet driver answers.",
                        "Tablet context opened.",
                        "Move the pen over the tablet and press it; ends after 0.3 s or on Ctrl-C.",
                        Probe.HEADER,
                        PRESSED_TIP_LINE,
                        "1 packet read, from tip 1.",
                        "Pressure from 500 to 500; at most 50% of its span (500 of 993):"
                                + " pressure reaches the program.",
                        ""),
                child.output());
        assertFalse(child.output().contains("\r") || child.output().contains("\u001b"), child.output());
    }

    @Test
    void inAChildJvmARefusedOpenExitsWithStatusOne() throws Exception {
        ChildProcess.Finished child = JvmProcess.runMain(
                JvmProcess.LIBRARY_DIR.toString(), Child.class, "refused", "--seconds", "5");
        assertEquals(Probe.CONTEXT_REFUSED, child.status(), child.output());
        assertEquals("A tablet driver answers.\nCould not initialize tablet.\n", child.output());
    }

    @Test
    void theJarRunsTheProbe() throws Exception {
        ChildProcess.Finished child = JvmProcess.runJar(JvmProcess.LIBRARY_DIR.toString(), "--seconds", "0");
        assertEquals(Probe.OK, child.status(), child.output());
        assertTrue(child.output().startsWith("A tablet driver answers.\nTablet context opened.\n"), child.output());
        assertTrue(child.output().endsWith(
                "No packet arrived: hold the pen over the tablet, or press it, while the probe runs.\n"),
                child.output());
    }

    @Test
    void theJarWithoutItsLibraryPrintsTheLoadErrorAndExitsWithStatusThree() throws Exception {
        String nowhere = JvmProcess.LIBRARY_DIR.resolve("no-such-folder").toString();
        ChildProcess.Finished child = JvmProcess.runJar(nowhere, "--seconds", "0");
        assertEquals(Probe.NO_LIBRARY, child.status(), child.output());
        assertTrue(child.output().startsWith("Could not load the Scribix native library ("), child.output());
        assertTrue(child.output().contains("java.library.path=" + nowhere), child.output());
    }

    @Test
    void endingTheJvmPrintsTheSummaryOnTheWayOut() throws Exception {
        try (ChildProcess child = JvmProcess.start(JvmProcess.LIBRARY_DIR.toString(), List.of(
                "-cp", JvmProcess.jarOf(Scribix.class) + java.io.File.pathSeparator + JvmProcess.jarOf(Child.class),
                Child.class.getName(), "pressed"))) {
            child.awaitLine(PRESSED_TIP_LINE::equals, ChildProcess.TIMEOUT);
            // SIGTERM runs the shutdown hooks as Ctrl-C does.
            child.handle().destroy();
            ChildProcess.Finished ended = JvmProcess.finish(child);
            // 128 + SIGTERM: ended by the signal, as nothing else ends a probe without --seconds.
            assertEquals(143, ended.status(), ended.output());
            assertTrue(ended.output().endsWith(PRESSED_TIP_LINE + "\n1 packet read, from tip 1.\n"
                    + "Pressure from 500 to 500; at most 50% of its span (500 of 993): pressure reaches the program.\n"),
                    ended.output());
        }
    }
}
