package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import brelo.tablet.internal.stream.PointerMapping;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.function.Function;
import java.util.function.Predicate;
import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Pen events in a JavaFX program, under Xvfb, on the simulated driver's session in desktop
 * pixels, paced by the stream's reads (so each report is read, however busy the machine
 * is): each report becomes one event at exactly its place in the target's coordinates,
 * hover, press, drag and release in order, the eraser as the eraser, a parent's filter in
 * the parent's coordinates; stop ends them; a failure reaches the property; start off the
 * FX thread is refused. The program (FxPenScript) runs in a JVM of its own under xvfb-run;
 * its output and the X server's are kept, and a failure says where.
 */
@Tag(SketchPadTest.X_SERVER)
class FxPenEventsTest {
    static final String SCRIPT_JAR = System.getProperty("scribix.fxScriptJar", "");
    static final double TARGET_X = 100;
    static final double TARGET_Y = 50;
    /** What FxPenScript's handler throws when told to. */
    static final String HANDLER_FAULT = "the handler's own fault";

    /** A report of the session: when, where on the screen, and how hard. */
    record Packet(int ms, int cursor, int buttons, int x, int y, int pressure) {}

    /** Hovering in, pressing, dragging across, lifting; then the eraser pressing once; then hovering on for long. */
    static List<Packet> session() {
        List<Packet> packets = new ArrayList<>();
        int ms = 800;
        for (int i = 0; i < 5; i++, ms += 20) {
            packets.add(new Packet(ms, 1, 0, 150 + i * 4, 120, 0));
        }
        for (int i = 0; i < 10; i++, ms += 20) {
            packets.add(new Packet(ms, 1, 1, 170 + i * 10, 120 + i, 300 + 50 * i));
        }
        packets.add(new Packet(ms += 20, 1, 0, 270, 130, 0));
        packets.add(new Packet(ms += 20, 2, 1, 300, 200, 700));
        packets.add(new Packet(ms += 20, 2, 0, 302, 201, 0));
        for (int i = 0; i < 1000; i++) {
            packets.add(new Packet(ms += 20, 1, 0, 200 + i, 250, 0));   // goes on while the test stops it
        }
        return packets;
    }

    @Test
    void reportsBecomeEventsAtTheirPlacesInOrderAndStopEndsThem(@TempDir Path folder) throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        List<Packet> packets = session();
        try (Script script = new Script(folder, packets)) {
            script.await("started", line -> line.equals("started"));
            String shown = script.await("the stage shown", line -> line.startsWith("shown ")).get(0);
            assertEquals("shown 100.000 50.000", shown, "the target at its place on the screen");
            // The pen hovers on along y 250 (200 in the target) once the eraser has lifted.
            script.awaitAll("the hover after the eraser", all -> all.stream().anyMatch(line -> line.startsWith("event ")
                    && line.split(" ")[3].equals("200.000")));
            script.send("stop");
            script.await("stopped", line -> line.equals("stopped"));
            int eventsWhenStopped = count(script.lines(), "event ");
            // Whatever was handed to the FX thread before stop returned has run by the time
            // a task queued there after it has.
            script.send("ping");
            script.await("the FX thread's answer", line -> line.equals("pong"));
            List<String> all = script.lines();
            int stoppedAt = all.indexOf("stopped");
            // With a mapping the program gives, positions are known from the start to the stop.
            assertEquals("positionsKnown true", all.get(all.indexOf("started") - 1), "see " + script.log);
            assertEquals("positionsKnown false", all.get(stoppedAt - 1), "see " + script.log);
            assertTrue(all.subList(stoppedAt, all.size()).stream().noneMatch(line -> line.startsWith("event ")),
                    "no event after stop returned; see " + script.log);
            assertEquals(eventsWhenStopped, count(all, "event "));

            // Each event is one report, at exactly its place (every report of the session is at
            // a place of its own).
            List<String> events = events(all);
            List<String> filtered = all.stream().filter(line -> line.startsWith("filter ")).toList();
            assertEquals(events.size(), filtered.size(), "the parent's filter saw each event; see " + script.log);
            int[] reports = reportsOf(events, packets, packet -> new double[] {packet.x() - TARGET_X,
                packet.y() - TARGET_Y}, 1e-9, script.log);
            for (int i = 0; i < events.size(); i++) {
                String[] event = events.get(i).split(" ");
                String where = "event " + i + ": " + events.get(i) + "; see " + script.log;
                Packet packet = packets.get(reports[i]);
                assertEquals(packet.x(), Double.parseDouble(event[4]), 1e-9, "the scene's place; " + where);
                assertEquals(packet.y(), Double.parseDouble(event[5]), 1e-9, "the scene's place; " + where);
                assertEquals(packet.cursor() == 2 ? "eraser" : "tip", event[7], where);
                String[] filter = filtered.get(i).split(" ");
                assertEquals(event[1], filter[1]);
                assertEquals(packet.x(), Double.parseDouble(filter[2]), 1e-9, "the parent's own place; " + where);
                assertEquals(packet.y(), Double.parseDouble(filter[3]), 1e-9, "the parent's own place; " + where);
            }
            List<Double> dragPressures = events.stream().filter(line -> line.startsWith("event PEN_DRAGGED "))
                    .map(line -> Double.parseDouble(line.split(" ")[6])).toList();
            for (int i = 1; i < dragPressures.size(); i++) {
                assertTrue(dragPressures.get(i) > dragPressures.get(i - 1), "the pressure rises along the drag, 0..1: "
                        + dragPressures);
            }
            long drags = dragPressures.size();
            assertTrue(drags >= 5 && events.stream().anyMatch(line -> line.contains(" eraser ")),
                    "most of the stroke, and the eraser, came: " + events);
            long[] latencies = events.stream().mapToLong(line -> Long.parseLong(line.split(" ")[8])).sorted().toArray();
            System.out.printf(Locale.ROOT, "From the read to the handler on the FX thread, over %d events: median %.2f"
                    + " ms, most %.2f ms%n", latencies.length, latencies[latencies.length / 2] / 1e6,
                    latencies[latencies.length - 1] / 1e6);
            script.send("start-off-thread");
            script.await("start refused off the FX thread", line -> line.startsWith("refused off the FX thread: "));
            script.quit();
        }
    }

    /** The target's size in the scene (FxPenScript's pane), and the window's. */
    static final double TARGET_WIDTH = 400;
    static final double TARGET_HEIGHT = 300;
    static final double WINDOW_WIDTH = 800;

    /**
     * Hovering over the pane, out past its right edge, past the window's, and back; pressing
     * in it, dragging out and back in still pressing, lifting; then a last hover at a place of
     * its own, for the test to wait for.
     */
    static List<Packet> leavingTheTarget() {
        List<Packet> packets = new ArrayList<>();
        int ms = 800;
        for (int x : new int[] {150, 300, 480, 499, 500, 510, 600, 790, 800, 850, 1000, 450}) {
            packets.add(new Packet(ms += 20, 1, 0, x, 120, 0));
        }
        int[][] stroke = {{300, 200}, {350, 200}, {450, 200}, {520, 200}, {600, 210}, {480, 210}, {470, 220}};
        for (int[] at : stroke) {
            packets.add(new Packet(ms += 20, 1, 1, at[0], at[1], 500));
        }
        packets.add(new Packet(ms += 20, 1, 0, 460, 220, 0));
        packets.add(new Packet(ms += 20, 1, 0, 123, 234, 0));
        return packets;
    }

    /** Whether a report's place lies on the target: inside its bounds, which lie inside the window. */
    static boolean onTheTarget(Packet packet) {
        double x = packet.x() - TARGET_X;
        double y = packet.y() - TARGET_Y;
        return x >= 0 && x < TARGET_WIDTH && y >= 0 && y < TARGET_HEIGHT && packet.x() < WINDOW_WIDTH;
    }

    @Test
    void reportsOffTheNodeMakeNoEventAndAPressBackOverItPressesAnew(@TempDir Path folder) throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        List<Packet> packets = leavingTheTarget();
        try (Script script = new Script(folder, packets)) {
            Packet last = packets.get(packets.size() - 1);
            List<String> all = script.awaitAll("the last hover's event", lines -> lines.stream().anyMatch(line ->
                    line.startsWith("event ") && line.split(" ")[2].equals(String.format(Locale.ROOT, "%.3f",
                            last.x() - TARGET_X))));
            List<String> events = all.stream().filter(line -> line.startsWith("event ")).toList();
            int backInPressing = -1;
            for (int j = 0; j < packets.size(); j++) {
                if (j > 0 && onTheTarget(packets.get(j)) && !onTheTarget(packets.get(j - 1))
                        && packets.get(j).pressure() > 0) {
                    backInPressing = j;
                }
            }
            int previous = -1;
            String firstBackIn = null;
            for (String line : events) {
                String[] event = line.split(" ");
                double x = Double.parseDouble(event[2]);
                double y = Double.parseDouble(event[3]);
                String where = line + "; see " + script.log;
                assertTrue(x >= 0 && x < TARGET_WIDTH && y >= 0 && y < TARGET_HEIGHT, "an event off the node: " + where);
                int index = -1;
                for (int j = 0; j < packets.size(); j++) {
                    if (packets.get(j).x() == x + TARGET_X && packets.get(j).y() == y + TARGET_Y) {
                        index = j;
                    }
                }
                assertTrue(index > previous && onTheTarget(packets.get(index)), "a report's place on the node, in"
                        + " order: " + where);
                if (previous < backInPressing && index >= backInPressing) {
                    firstBackIn = event[1];
                }
                previous = index;
            }
            assertEquals("PEN_PRESSED", firstBackIn, "the pen back over the node, still pressing, presses anew: "
                    + events);
            script.quit();
        }
    }

    @Test
    void aFailureReachesThePropertyAndEndsTheRun(@TempDir Path folder) throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        try (Script script = new Script(folder, session())) {
            script.await("started", line -> line.equals("started"));
            script.awaitAll("an event", all -> count(all, "event ") >= 1);
            script.send("close-tablet");
            String failure = script.await("the failure", line -> line.startsWith("failure ")).get(0);
            assertEquals("failure Packet read error. running false", failure);
            script.quit();
        }
    }

    @Test
    void withAHeadlessAwtTheLearnedMappingIsRefusedAtStartWithTheReason(@TempDir Path folder) throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        // JavaFX has its display; AWT, headless, has no pointer to learn the screen from.
        try (Script script = new Script(folder, session(), List.of("-Djava.awt.headless=true"), "learned")) {
            String threw = script.await("start's refusal", line -> line.startsWith("threw ")).get(0);
            assertEquals("threw java.lang.IllegalStateException: " + PenStream.NO_POINTER, threw);
            script.quit();
        }
    }

    /** A report to the scripted pen, in desktop pixels, with what the pointer answers while it is the newest. */
    static String report(int x, int y, int pressure, String pointer) {
        return "report " + x + " " + y + " " + pressure + " " + pointer;
    }

    /**
     * A hover over most of the target, 256 places apart: with a pointer that follows the pen,
     * a fit holds after it.
     */
    static List<String> hoverOverTheTarget(String pointer) {
        List<String> reports = new ArrayList<>();
        for (int row = 0; row < 16; row++) {
            for (int column = 0; column < 16; column++) {
                reports.add(report(110 + 24 * column, 60 + 18 * row, 0, pointer));
            }
        }
        return reports;
    }

    /** Hovering across the target, 10 px a report, in desktop pixels. */
    static List<String> hoverAcross(int reports) {
        List<String> hover = new ArrayList<>();
        for (int i = 0; i < reports; i++) {
            hover.add(report(150 + 10 * i, 120, 0, "none"));
        }
        return hover;
    }

    /** The target's place of an event line: x and y in the node. */
    static double[] placeOf(String event) {
        String[] words = event.split(" ");
        return new double[] {Double.parseDouble(words[2]), Double.parseDouble(words[3])};
    }

    static List<String> events(List<String> lines) {
        return lines.stream().filter(line -> line.startsWith("event ")).toList();
    }

    /**
     * The learned mapping there learns from the scripted pen's pointer: a fit of pairs of
     * whole pixels with their centres places each report half a pixel right and down of its
     * desktop pixel.
     */
    static final double PIXEL_CENTRE = 0.5;

    @Test
    void reportsWithoutAScreenPlaceMakeNoEventAndOnceTheFitHoldsTheyDo(@TempDir Path folder) throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        try (Script script = Script.scripted(folder)) {
            // The pointer held on the screen's edge, as where the tablet maps to no screen:
            // never paired, so no fit and no place.
            List<String> unplaced = script.played("the first hover", hoverOverTheTarget("0,384"));
            assertEquals(List.of(), events(unplaced), "no event without a place; see " + script.log);
            assertEquals(0, count(unplaced, "filter "));
            assertFalse(unplaced.contains("positionsKnown true"));
            // Then the pointer on the pen's pixel: once the fit holds, the reports have places.
            List<String> all = script.played("the second hover", hoverOverTheTarget("follows"));
            List<String> events = events(all);
            assertTrue(all.indexOf("positionsKnown true") > all.indexOf("pong") && !events.isEmpty(),
                    "positions known during the second hover, and events; see " + script.log);
            List<String> reports = hoverOverTheTarget("follows");
            int previous = -1;
            for (String event : events) {
                double x = placeOf(event)[0] + TARGET_X - PIXEL_CENTRE;
                double y = placeOf(event)[1] + TARGET_Y - PIXEL_CENTRE;
                int index = reports.indexOf(report((int) Math.round(x), (int) Math.round(y), 0, "follows"));
                assertTrue(index > previous && Math.abs(x - Math.round(x)) < 1e-6 && Math.abs(y - Math.round(y)) < 1e-6,
                        "an event at a report's place, after the last one's: " + event + "; see " + script.log);
                previous = index;
            }
            assertEquals(reports.size() - 1, previous, "the last report's event came");
            script.quit();
        }
    }

    @Test
    void startedAgainTheSourceKeepsTheFitItLearnedAndPlacesTheFirstReport(@TempDir Path folder) throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        try (Script script = Script.scripted(folder)) {
            assertTrue(script.played("the hover", hoverOverTheTarget("follows")).contains("positionsKnown true"),
                    "the fit held; see " + script.log);
            // As a window hidden and shown again stops and starts its source.
            script.send("stop");
            script.awaitCount("stopped", "stopped", 1);
            script.send("start");
            List<String> restarted = script.awaitCount("started again", "started", 2);
            assertEquals("positionsKnown true", restarted.get(restarted.lastIndexOf("started") - 1),
                    "known as it starts; see " + script.log);
            List<String> all = script.played("a report", List.of(report(300, 200, 0, "follows")));
            List<String> after = events(all.subList(all.lastIndexOf("started"), all.size()));
            assertEquals(1, after.size(), "the first report after the start made an event; see " + script.log);
            assertEquals(300 - TARGET_X + PIXEL_CENTRE, placeOf(after.get(0))[0], 1e-6);
            assertEquals(200 - TARGET_Y + PIXEL_CENTRE, placeOf(after.get(0))[1], 1e-6);
            script.quit();
        }
    }

    /** The type and the desktop x of each event but hovers (the fit's places less the pixel's centre). */
    static List<String> strokeEvents(List<String> lines) {
        return events(lines).stream().filter(event -> !event.startsWith("event PEN_HOVERED "))
                .map(event -> event.split(" ")[1] + " " + Math.round(placeOf(event)[0] + TARGET_X - PIXEL_CENTRE))
                .toList();
    }

    @Test
    void aLiftAndAPressWhilePlacesAreWithheldStartANewStroke(@TempDir Path folder) throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        try (Script script = Script.scripted(folder)) {
            // Each step ends with a report the pointer tells nothing of: no pair can come after
            // it, so that once the test has waited a pair's interval, the next report is asked.
            List<String> hover = new ArrayList<>(hoverOverTheTarget("follows"));
            hover.add(report(480, 340, 0, "none"));
            script.played("the hover", hover);
            long sinceThePair = PointerMapping.TRUSTED_PAIR_NANOS / 1_000_000 + 5;
            Thread.sleep(sinceThePair);
            List<String> stroke = script.played("a stroke",
                    List.of(report(200, 150, 500, "follows"), report(210, 150, 500, "none")));
            // A pointer elsewhere doubts the fit: places are withheld while the pen lifts and
            // presses again; then a pointer on the pen agrees with it again.
            Thread.sleep(sinceThePair);
            List<String> withheld = script.played("the lift and the press",
                    List.of(report(220, 150, 500, "900,700"), report(230, 150, 0, "none"), report(240, 150, 500,
                            "none")));
            Thread.sleep(PointerMapping.LEARNING_QUESTION_NANOS / 1_000_000 + 1);
            List<String> all = script.played("the stroke after it",
                    List.of(report(250, 150, 500, "follows"), report(260, 150, 500, "follows")));
            assertEquals(List.of("PEN_PRESSED 200", "PEN_DRAGGED 210"), strokeEvents(stroke), "see " + script.log);
            assertEquals(strokeEvents(stroke), strokeEvents(withheld), "withheld: no event; see " + script.log);
            assertEquals(List.of("PEN_PRESSED 200", "PEN_DRAGGED 210", "PEN_PRESSED 250", "PEN_DRAGGED 260"),
                    strokeEvents(all), "a new stroke, not a drag from the last; see " + script.log);
            script.quit();
        }
    }

    @Test
    void aHandlerThatThrowsLosesNeitherTheRestOfItsBatchNorTheFailureThatCameWithIt(@TempDir Path folder)
            throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        try (Script script = Script.scripted(folder, "desktop")) {
            // Twenty reports and the failure after them wait for the busy FX thread, in one batch.
            script.hold("hold");
            List<String> reports = new ArrayList<>(hoverAcross(20));
            reports.addAll(List.of("fail", "await-read", "throw-on-next-event", "release"));
            List<String> all = script.played("the batch", reports);
            // As JavaFX does with its own events: the exception to the thread's handler, and on.
            assertEquals(20, events(all).size(), "every event of the batch; see " + script.log);
            assertEquals(1, count(all, "uncaught " + HANDLER_FAULT), "what the handler threw, at the thread's handler");
            assertTrue(all.contains("failure Packet read error. running false"), "the failure; see " + script.log);
            script.send("start");
            script.awaitCount("started again after the failure", "started", 2);
            script.quit();
        }
    }

    @Test
    void stopAndStartInOneTaskLeaveTheOldRunsQueuedReportsBehind(@TempDir Path folder) throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        try (Script script = Script.scripted(folder, "desktop")) {
            // The old run's report waits behind the task that stops and starts the source.
            script.hold("hold restart");
            script.played("the old run's report", List.of(report(150, 120, 0, "none"), "await-read", "release"));
            List<String> all = script.played("the new run's report", List.of(report(160, 130, 0, "none")));
            assertEquals(2, count(all, "started"), "started again in that task; see " + script.log);
            assertEquals(List.of("60.000 80.000"), events(all).stream().map(event -> event.split(" ")[2] + " "
                    + event.split(" ")[3]).toList(), "only the new run's report made an event; see " + script.log);
            script.quit();
        }
    }

    @Test
    void aHandlerThatStopsTheSourceGetsNoMoreOfItsBatch(@TempDir Path folder) throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        try (Script script = Script.scripted(folder, "desktop")) {
            script.hold("hold");
            List<String> batch = new ArrayList<>(hoverAcross(5));
            batch.addAll(List.of("await-read", "stop-on-next-event", "release"));
            List<String> all = script.played("a batch of five", batch);
            assertEquals(1, events(all).size(), "the event whose handler stopped the source, alone; see " + script.log);
            script.quit();
        }
    }

    /**
     * One way of scaling the screen: JavaFX's alone ({@code glass.gtk.uiScale}, AWT's left
     * at 1), or both by GDK_SCALE. {@code awt} and {@code fx} are the device pixels per unit
     * of each toolkit's screen coordinates.
     */
    record Scaling(String name, List<String> jvmOptions, Map<String, String> environment, double awt, double fx) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Scaling> scalings() {
        return Stream.of(
                new Scaling("JavaFX alone at 2 (glass.gtk.uiScale=2)", List.of("-Dglass.gtk.uiScale=2"), Map.of(), 1, 2),
                new Scaling("both at 2 (GDK_SCALE=2)", List.of(), Map.of("GDK_SCALE", "2"), 2, 2));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("scalings")
    void whereTheToolkitsScaleTheScreenPlacesLandWithinAPixelInTheNode(Scaling scaling, @TempDir Path folder)
            throws Exception {
        assumeTrue(!SCRIPT_JAR.isEmpty(), "JavaFX was not found when this build was configured");
        List<Packet> packets = session();
        try (Script script = new Script(folder, packets, scaling.jvmOptions(), scaling.environment())) {
            script.await("started", line -> line.equals("started"));
            String[] shown = script.await("the stage shown", line -> line.startsWith("shown ")).get(0).split(" ");
            double originX = Double.parseDouble(shown[1]);
            double originY = Double.parseDouble(shown[2]);
            List<String> all = script.awaitAll("ten events", lines -> count(lines, "event ") >= 10);
            // The session is in AWT's screen coordinates: its device pixels are those times
            // AWT's scale, and JavaFX's coordinates those over its own.
            reportsOf(events(all).subList(0, 10), packets, packet -> new double[] {
                packet.x() * scaling.awt() / scaling.fx() - originX, packet.y() * scaling.awt() / scaling.fx() - originY},
                1, script.log);
            script.quit();
        }
    }

    /**
     * Fails unless each event is its own report's, in the session's order: within
     * {@code pixels} on each axis of where {@code inTarget} puts the first report after the
     * last one's (reports the session puts close enough to be taken for another are further
     * apart than that). A report may be lost, as a busy machine loses them, but the types
     * follow the reports that came: a press where one comes pressing after one that did not,
     * drags while they press, a release at the first that no longer does. Returns the index
     * of each event's report.
     */
    static int[] reportsOf(List<String> events, List<Packet> packets, Function<Packet, double[]> inTarget,
            double pixels, Path log) {
        int[] reports = new int[events.size()];
        int previous = -1;
        boolean pressing = false;
        for (int i = 0; i < events.size(); i++) {
            String where = "event " + i + ": " + events.get(i) + "; see " + log;
            double[] place = placeOf(events.get(i));
            int index = previous + 1;
            while (index < packets.size() && !(Math.abs(inTarget.apply(packets.get(index))[0] - place[0]) <= pixels
                    && Math.abs(inTarget.apply(packets.get(index))[1] - place[1]) <= pixels)) {
                index++;
            }
            assertTrue(index < packets.size(), "at a report's place, after the last one's: " + where);
            boolean presses = packets.get(index).pressure() > 0;
            String expected = presses ? (pressing ? "PEN_DRAGGED" : "PEN_PRESSED")
                                      : (pressing ? "PEN_RELEASED" : "PEN_HOVERED");
            assertEquals(expected, events.get(i).split(" ")[1], where);
            pressing = presses;
            reports[i] = index;
            previous = index;
        }
        return reports;
    }

    static int count(List<String> lines, String prefix) {
        return (int) lines.stream().filter(line -> line.startsWith(prefix)).count();
    }

    /** FxPenScript under xvfb-run, on a session of these packets, its output kept in fx.log. */
    static final class Script implements AutoCloseable {
        final Path log;
        private final ChildProcess child;
        private final Writer commands;

        Script(Path folder, List<Packet> packets) throws IOException {
            this(folder, packets, List.of(), Map.of());
        }

        Script(Path folder, List<Packet> packets, List<String> jvmOptions, String... arguments) throws IOException {
            this(folder, packets, jvmOptions, Map.of(), arguments);
        }

        Script(Path folder, List<Packet> packets, List<String> jvmOptions, Map<String, String> environment,
                String... arguments) throws IOException {
            List<String> session = new ArrayList<>(List.of("scribix-session 1", "axis pressure 0 1023",
                    "cursor 1 button 0 map 0 1 2 marks 20 30", "cursor 2 button 0 map 0 1 2 marks 20 30"));
            for (Packet p : packets) {
                session.add(String.format(Locale.ROOT, "packet %d %d %d %d %d 0 %d 0 %d", p.ms(), p.cursor(),
                        p.buttons(), p.x(), p.y(), p.pressure(), p.cursor() == 2 ? -900 : 900));
            }
            Path sessionFile = folder.resolve("pen.session");
            Files.write(sessionFile, session, StandardCharsets.US_ASCII);
            // Kept beside the sketch pad's, where the test command names a folder for logs.
            String logs = System.getProperty("scribix.sketchPadLogs");
            log = logs == null ? folder.resolve("fx.log")
                    : Files.createDirectories(Paths.get(logs)).resolve("fx-" + folder.getFileName() + ".log");
            List<String> command = new ArrayList<>(List.of("xvfb-run", "--auto-servernum",
                    "--error-file=" + folder.resolve("xvfb.log"), "--server-args=-screen 0 1024x768x24", JvmProcess.JAVA,
                    "-Dprism.order=sw", "-Dscribix.driver=simulated", "-Dscribix.cache.dir=" + folder.resolve("cache")));
            command.addAll(jvmOptions);
            command.addAll(List.of("--module-path", System.getProperty("scribix.openjfxDir"), "--add-modules",
                    "javafx.graphics", "-cp", BuiltFiles.SIMULATED_JAR + ":" + System.getProperty("scribix.javafxJar")
                    + ":" + SCRIPT_JAR, "brelo.tablet.fxtest.FxPenScript"));
            command.addAll(List.of(arguments));
            ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
            builder.environment().put("SCRIBIX_SESSION", sessionFile.toString());
            builder.environment().put("SCRIBIX_SESSION_CLOCK", "reads");
            builder.environment().remove("DISPLAY");
            builder.environment().remove("GDK_SCALE");
            builder.environment().putAll(environment);
            child = ChildProcess.start(builder);
            commands = new OutputStreamWriter(child.input(), StandardCharsets.UTF_8);
        }

        List<String> lines() {
            return child.output().lines().toList();
        }

        void send(String... lines) throws IOException {
            send(List.of(lines));
        }

        void send(List<String> lines) throws IOException {
            for (String line : lines) {
                commands.write(line + "\n");
            }
            commands.flush();
        }

        /**
         * FxPenScript on the scripted pen, with the mapping learned from its pointer, or as
         * {@code arguments} say ({@code desktop}: desktop pixels); once it has started.
         */
        static Script scripted(Path folder, String... arguments) throws Exception {
            List<String> options = new ArrayList<>(List.of("scripted"));
            options.addAll(List.of(arguments));
            Script script = new Script(folder, List.of(), List.of(), options.toArray(String[]::new));
            try {
                script.await("started", "started"::equals);
            } catch (Exception | Error failed) {
                script.close();
                throw failed;
            }
            return script;
        }

        /**
         * Sends these lines, then waits (bounded) until the stream has read and handed on
         * every report to the scripted pen so far and the FX thread has run what it was handed
         * (a task queued there after has run); returns all the lines.
         */
        List<String> played(String what, List<String> lines) throws Exception {
            long pongs = lines().stream().filter("pong"::equals).count();
            List<String> sent = new ArrayList<>(lines);
            sent.addAll(List.of("await-read", "ping"));
            send(sent);
            return awaitCount(what + " handed over", "pong", (int) pongs + 1);
        }

        /** Keeps the FX thread busy ({@code hold}, or {@code hold restart}) until {@code release}, once it is. */
        void hold(String command) throws Exception {
            send(command);
            awaitCount("the FX thread held", "held", count(lines(), "held") + 1);
        }

        /** Waits (bounded) until {@code line} has come {@code times} times; returns all the lines. */
        List<String> awaitCount(String what, String line, int times) throws Exception {
            return awaitAll(what, all -> all.stream().filter(line::equals).count() >= times);
        }

        /** Waits (bounded) until a line matches; returns the matching lines. */
        List<String> await(String what, Predicate<String> line) throws Exception {
            return awaitAll(what, all -> all.stream().anyMatch(line)).stream().filter(line).toList();
        }

        /** Waits (bounded) until the lines so far satisfy {@code condition}; returns them all. */
        List<String> awaitAll(String what, Predicate<List<String>> condition) throws Exception {
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(60);
            while (true) {
                List<String> all = lines();
                if (condition.test(all)) {
                    return all;
                }
                if (System.nanoTime() > deadline || !child.handle().isAlive()) {
                    Files.writeString(log, child.output());
                    fail("gave up waiting for " + what + "; the program's output is in " + log + ":\n" + child.output());
                }
                Thread.sleep(20);
            }
        }

        void quit() throws Exception {
            send("quit");
            ChildProcess.Finished finished = child.finish();
            Files.writeString(log, finished.output());
            assertEquals(0, finished.status(), "the program's exit status; see " + log);
            List<String> stderr = finished.output().lines()
                    .filter(line -> line.contains("WARNING") || line.contains("Exception") || line.contains("Error"))
                    .filter(line -> !line.contains("Gdk-WARNING") && !line.startsWith("failure ")
                            && !line.startsWith("refused ") && !line.startsWith("threw "))
                    .toList();
            assertEquals(List.of(), stderr, "nothing but the one Gdk warning went wrong; see " + log);
        }

        @Override
        public void close() throws Exception {
            Files.writeString(log, child.output());
            child.close();
        }
    }
}
