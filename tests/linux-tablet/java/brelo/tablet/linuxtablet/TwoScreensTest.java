package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import brelo.tablet.linuxtablet.StreamJvm.Sample;
import java.awt.Rectangle;
import java.awt.geom.Point2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.RegisterExtension;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A pen stream end to end on an X11 desktop of two screens of different sizes, 1024x768 and
 * 1280x1024 right of it, joined into one desktop by Xinerama (tests/virtual-pen/pen-tablet-x),
 * the tablet mapped over the whole of it, so that below the smaller screen it maps to no
 * screen at all. The pen hovers over one screen and then the other, draws across both, and
 * hovers where the tablet maps to no screen, where the X server keeps its pointer on the
 * smaller screen's last row. No report may get a wrong place: each place lies where the
 * driver's default context puts its report (docs/linux-driver.md's formulas), and none is
 * given over no screen. A screen learned once places the pen at once when it comes back. At
 * the pauses the X server's pointer (xdotool) is the truth. Quiet, with every core busy, and
 * with AWT at 200 % (GDK_SCALE=2: its coordinates are the root's over 2, origins too).
 */
@Timeout(value = 120, unit = TimeUnit.SECONDS)
class TwoScreensTest {
    static final String SCREENS = "1024x768,1280x1024";
    /** How far a place may lie from where the context puts its report, as on one screen (StreamOnThePenTest). */
    static final double MOST_ERROR_PIXELS = StreamOnThePenTest.MOST_ERROR_PIXELS;

    @RegisterExtension final TestRun run = new TestRun();

    static Stream<Arguments> loadsAndScales() {
        return Stream.of(Arguments.of(Load.QUIET, 1), Arguments.of(Load.BUSY, 1), Arguments.of(Load.QUIET, 2));
    }

    /** The pen's own units for a place in root pixels, as the X server maps the tablet over the desktop. */
    private static String pen(Desktop desktop, double x, double y) {
        long penX = Math.round(x * (DeviceFacts.PEN_MAX_X + 1) / desktop.screen().width());
        long penY = Math.round(y * (DeviceFacts.PEN_MAX_Y + 1) / desktop.screen().height());
        return penX + " " + penY;
    }

    /** Hovering all over a screen's middle 80 %, round its edges and to its middle, for a little over a second. */
    private static String[] hoverAllOver(Desktop desktop, Rectangle screen) {
        double left = screen.x + 0.1 * screen.width;
        double right = screen.x + 0.9 * screen.width;
        double top = screen.y + 0.1 * screen.height;
        double bottom = screen.y + 0.9 * screen.height;
        return new String[] {"frame-ms 5", "tool pen", "move " + pen(desktop, left, top) + " 20",
            "move " + pen(desktop, right, top) + " 50", "move " + pen(desktop, right, bottom) + " 50",
            "move " + pen(desktop, left, bottom) + " 50", "move " + pen(desktop, left, top) + " 50",
            "move " + pen(desktop, screen.getCenterX(), screen.getCenterY()) + " 30"};
    }

    @ParameterizedTest(name = "{0}, AWT at {1}00 %")
    @MethodSource("loadsAndScales")
    void crossingsAndTheSpaceBelowTheSmallerScreenNeverGiveAWrongPlace(Load load, int awtScale) throws Exception {
        XorgDesktop desktop = run.stopAfterwards(XorgDesktop.start(run.folder(), SCREENS));
        List<Rectangle> heads = desktop.heads();
        assertEquals(List.of(new Rectangle(0, 0, 1024, 768), new Rectangle(1024, 0, 1280, 1024)), heads);
        Rectangle left = heads.get(0);
        Rectangle right = heads.get(1);
        VirtualPen pen = run.stopAfterwards(new VirtualPen(desktop.penDevice(), run.folder()));
        Map<String, String> environment = new HashMap<>(desktop.environment());
        if (awtScale != 1) {
            environment.put("GDK_SCALE", Integer.toString(awtScale));
        }
        StreamJvm stream = run.stopAfterwards(new StreamJvm(run.folder(), environment));
        assertEquals("started", stream.started());
        DefaultContext context = desktop.defaultContext(run.folder().resolve("cache"));
        run.stopAfterwards(load.start());
        Segments segments = new Segments(desktop, pen, stream);

        segments.play("hover all over the left screen", hoverAllOver(desktop, left));
        assertTrue(stream.known(), "the left screen learned; the log in " + run.folder());
        segments.play("over to the right screen", "move " + pen(desktop, 1700, 500) + " 30");
        segments.play("hover all over the right screen", hoverAllOver(desktop, right));
        assertTrue(stream.known(), "the right screen learned; the log in " + run.folder());

        int back = stream.samples().size();
        segments.play("back over the left screen", "move " + pen(desktop, 400, 300) + " 30", "hold 300");
        segments.pausedWhereThePointerIs("over the left screen", awtScale);
        assertPlacedAtOnce(stream.samples().subList(back, stream.samples().size()), context, left, "back over the left screen");

        int stroke = stream.samples().size();
        segments.play("a stroke from the left screen to the right", "move " + pen(desktop, 200, 500) + " 10",
                "touch down", "pressure 30000 5", "move " + pen(desktop, 2100, 500) + " 150", "pressure 0 3",
                "touch up", "hold 50");
        List<Sample> drawn = stream.samples().subList(stroke, stream.samples().size()).stream()
                .filter(sample -> sample.report().pressure() > 0).toList();
        assertTrue(drawn.size() > 50 && drawn.stream().allMatch(Sample::hasScreenPosition), "every report of the"
                + " stroke across both screens placed: " + drawn.stream().filter(s -> !s.hasScreenPosition()).count()
                + " of " + drawn.size() + " not; the log in " + run.folder());

        segments.play("below the left screen, where the tablet maps to no screen",
                "move " + pen(desktop, 500, 900) + " 30", "hold 300");
        int[] held = StreamOnThePenTest.pointer(desktop, run.folder());
        Sample overNoScreen = segments.newest();
        assertEquals(left.y + left.height - 1, held[1], "the X server keeps its pointer on the left screen's last row");
        assertFalse(overNoScreen.hasScreenPosition(), "no place over no screen: " + overNoScreen);
        assertFalse(stream.known());
        segments.play("about below the left screen", "move " + pen(desktop, 150, 1000) + " 20",
                "move " + pen(desktop, 950, 790) + " 20", "move " + pen(desktop, 300, 850) + " 20");
        back = stream.samples().size();
        segments.play("back over the left screen after it", "move " + pen(desktop, 600, 400) + " 30", "hold 300");
        segments.pausedWhereThePointerIs("over the left screen after the space below it", awtScale);
        assertPlacedAtOnce(stream.samples().subList(back, stream.samples().size()), context, left,
                "back over the left screen after the space below it");
        back = stream.samples().size();
        segments.play("over the right screen again", "move " + pen(desktop, 1800, 700) + " 30", "hold 300");
        segments.pausedWhereThePointerIs("over the right screen", awtScale);
        assertPlacedAtOnce(stream.samples().subList(back, stream.samples().size()), context, right,
                "over the right screen again");

        // Every place, from the first report to the last: where the context puts its report,
        // and never where the tablet maps to no screen.
        int placed = 0;
        double worst = 0;
        double sum = 0;
        for (Sample sample : stream.samples()) {
            if (!sample.hasScreenPosition()) {
                continue;
            }
            Desktop.ScreenPoint expected = context.toScreen(sample.report().x(), sample.report().y());
            double error = Point2D.distance(sample.screenX() * awtScale, sample.screenY() * awtScale, expected.x(),
                    expected.y()) / awtScale;
            boolean onAScreen = heads.stream().anyMatch(head -> near(head, expected.x(), expected.y(), awtScale));
            assertTrue(error <= MOST_ERROR_PIXELS && onAScreen, "a wrong place: " + sample + ", where the context"
                    + " puts its report " + expected + " (root pixels); the log in " + run.folder());
            placed++;
            sum += error;
            worst = Math.max(worst, error);
        }
        System.out.printf(Locale.ROOT, "Two screens on Xorg, %s, AWT at %d00 %%: %d of %d reports placed, none wrong;"
                + " from the context's place %.2f px on average, %.2f px at most%n", load, awtScale, placed,
                stream.samples().size(), sum / placed, worst);
        stream.quitCleanly();
    }

    /** What the sketch pad prints once it knows where the pen is on the screen. */
    private static final String POSITIONS_KNOWN = "Screen positions are known: the pad draws under the pen.";
    /** Far beyond the slowest wait seen on a loaded machine: only a hang takes this long. */
    private static final long HANG_SECONDS = 60;

    /**
     * The sketch pad of either toolkit: AWT's in a window of its own size (half the first
     * screen's), which the test moves across the line between the screens; JavaFX's over
     * its whole screen, undecorated (with no window manager a decorated stage takes its
     * title bar for part of its place), which on GTK is the whole Xinerama desktop: GTK lists
     * it as one screen, so the pad's window already lies across both.
     */
    static Stream<Arguments> sketchPads() {
        String product = System.getProperty("scribix.productJar");
        String demo = System.getProperty("scribix.demoJar");
        String javafx = System.getProperty("scribix.javafxJar", "");
        return Stream.of(Arguments.of("Swing", List.of("-cp", product + File.pathSeparator + demo,
                        "brelo.tablet.demo.SketchPad", "--commands")),
                Arguments.of("JavaFX", javafx.isEmpty() ? List.of() : List.of("-Dprism.order=sw", "--module-path",
                        System.getProperty("scribix.openjfxDir"), "--add-modules", "javafx.graphics", "-cp",
                        product + File.pathSeparator + javafx + File.pathSeparator + demo,
                        "brelo.tablet.demo.FxSketchPad", "--fullscreen", "--commands")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("sketchPads")
    void theSketchPadInAWindowAcrossBothScreensDrawsUnderThePenOnEach(String toolkit, List<String> padCommand)
            throws Exception {
        org.junit.jupiter.api.Assumptions.assumeTrue(!padCommand.isEmpty(), "JavaFX was not found when this build"
                + " was configured");
        XorgDesktop desktop = run.stopAfterwards(XorgDesktop.start(run.folder(), SCREENS));
        VirtualPen pen = run.stopAfterwards(new VirtualPen(desktop.penDevice(), run.folder()));
        DeviceFacts stylus = desktop.facts(Tool.STYLUS);
        SketchPadJvm pad = run.stopAfterwards(SketchPadJvm.start(padCommand, desktop.environment(), run.folder()));
        Path padLog = pad.log;
        pad.newest();   // it takes commands once its stream has started
        // The pad's window, moved where need be so that it lies across the line between the screens.
        String window = awaitWindow(desktop, pad, padLog);
        Rectangle shown = geometry(desktop, window);
        if (shown.x + shown.width <= 1024) {
            Command.run(desktop.display(), run.folder().resolve("xdotool.stderr"), List.of("xdotool", "windowmove",
                    "--sync", window, Integer.toString(1024 - shown.width / 2), "150"));
            shown = geometry(desktop, window);
        }
        assertTrue(shown.x < 1024 - 100 && shown.x + shown.width > 1024 + 100, "the window across both screens: "
                + shown);

        // Strokes where the window shows on a screen (both screens are at least as tall as
        // the left one): one across both, one down on each; paper where none goes.
        List<Rectangle> heads = desktop.heads();
        Rectangle drawn = shown.intersection(new Rectangle(0, 0, desktop.screen().width(), heads.get(0).height));
        int top = drawn.y + 40;
        int bottom = drawn.y + drawn.height - 40;
        int acrossY = drawn.y + drawn.height / 2;
        int[][] strokes = {
            {drawn.x + 30, acrossY, drawn.x + drawn.width - 30, acrossY},
            {drawn.x + 80, top, drawn.x + 80, bottom},
            {drawn.x + drawn.width - 80, top, drawn.x + drawn.width - 80, bottom}};
        List<int[]> paper = new java.util.ArrayList<>();
        for (double[] at : new double[][] {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
            paper.add(new int[] {drawn.x - shown.x + (int) (at[0] * drawn.width),
                drawn.y - shown.y + (int) (at[1] * drawn.height)});
        }
        Path file = run.folder().resolve("window.ppm");
        // The pen comes once the window shows the pad's paper: an unpainted window is black,
        // which would pass for ink.
        awaitPicture(desktop, shown, file, padLog, pad, "the pad's paper", picture -> paper.stream()
                .noneMatch(at -> StreamOnThePenTest.inked(picture, at[0], at[1])));

        pen.play("hover all over the left screen", hoverAllOver(desktop, heads.get(0)));
        pad.awaitLine("the sketch pad saying that screen positions are known", POSITIONS_KNOWN::equals);
        pen.play("hover all over the right screen", hoverAllOver(desktop, heads.get(1)));
        // Each stroke is lifted only once its end shows drawn: the stream reads the newest
        // report of each poll, so a pen lifted at once could end the stroke before a poll saw
        // it pressing at its end, and a loaded machine would draw it short.
        for (int[] stroke : strokes) {
            String name = "a stroke from " + stroke[0] + " " + stroke[1] + " to " + stroke[2] + " " + stroke[3];
            pen.play(name + ", down", "move " + pen(desktop, stroke[0], stroke[1]) + " 10", "touch down",
                    "pressure 30000 5");
            pad.awaitNewest("the pen pressing at the start of " + name, newest -> newest.pressure() > 0);
            pen.play(name, "move " + pen(desktop, stroke[2], stroke[3]) + " 80");
            int[] nearEnd = {stroke[2] - Integer.signum(stroke[2] - stroke[0]) * 10 - shown.x,
                stroke[3] - Integer.signum(stroke[3] - stroke[1]) * 10 - shown.y};
            awaitPicture(desktop, shown, file, padLog, pad, "the end of " + name, picture ->
                    inkNear(picture, nearEnd[0], nearEnd[1]) && paper.stream()
                            .noneMatch(at -> StreamOnThePenTest.inked(picture, at[0], at[1])));
            pen.play(name + ", lifted", "pressure 0 3", "touch up", "hold 50");
        }
        pen.play("away", "move " + pen(desktop, 1500, 900) + " 20", "leave");
        BufferedImage picture = picture(desktop, shown, file);
        String see = "; the window's picture is " + file;
        double furthest = 0;
        for (int x = strokes[0][0] + 20; x <= strokes[0][2] - 20; x += 40) {
            Desktop.ScreenPoint on = desktop.onScreen(stylus, penX(desktop, x), penY(desktop, acrossY));
            double middle = StreamOnThePenTest.inkMiddle(picture, (int) on.x() - shown.x, (int) on.y() - shown.y,
                    true) + shown.y;
            assertEquals(on.y(), middle, 2.0, "the stroke across, at root x " + on.x() + see);
            furthest = Math.max(furthest, Math.abs(middle - on.y()));
        }
        for (int[] stroke : List.of(strokes[1], strokes[2])) {
            for (int y = top + 20; y <= bottom - 20; y += 40) {
                Desktop.ScreenPoint on = desktop.onScreen(stylus, penX(desktop, stroke[0]), penY(desktop, y));
                double middle = StreamOnThePenTest.inkMiddle(picture, (int) on.x() - shown.x, (int) on.y() - shown.y,
                        false) + shown.x;
                assertEquals(on.x(), middle, 2.0, "the stroke down, at root " + on + see);
                furthest = Math.max(furthest, Math.abs(middle - on.x()));
            }
        }
        for (int[] at : paper) {
            assertFalse(StreamOnThePenTest.inked(picture, at[0], at[1]), "paper away from the strokes, at " + at[0]
                    + " " + at[1] + " in the window" + see);
        }
        System.out.printf(Locale.ROOT, "The %s pad across two screens on Xorg: the ink's middle at most %.1f px off"
                + " the pen's path%n", toolkit, furthest);
        assertEquals(0, pad.finish(), "the sketch pad's exit status; see " + padLog);
        List<String> unexpected = pad.lines().stream()
                .filter(line -> !line.equals(POSITIONS_KNOWN) && !line.contains("Gdk-WARNING")
                        && !line.startsWith("newest ") && !line.matches("Drew \\d+ packets\\.")).toList();
        assertEquals(List.of(), unexpected, "the sketch pad's output; see " + padLog);
    }

    private static int penX(Desktop desktop, double x) {
        return Integer.parseInt(pen(desktop, x, 0).split(" ")[0]);
    }

    private static int penY(Desktop desktop, double y) {
        return Integer.parseInt(pen(desktop, 0, y).split(" ")[1]);
    }

    /** Waits until X lists the pad's window; returns its id. */
    private String awaitWindow(Desktop desktop, SketchPadJvm pad, Path padLog) throws Exception {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(HANG_SECONDS);
        for (;;) {
            ProcessBuilder search = new ProcessBuilder("xdotool", "search", "--name", "Scribix sketch pad")
                    .redirectError(ProcessBuilder.Redirect.appendTo(run.folder().resolve("xdotool.stderr").toFile()));
            search.environment().put("DISPLAY", desktop.display());
            Process process = search.start();
            String found = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
            if (process.waitFor(HANG_SECONDS, TimeUnit.SECONDS) && process.exitValue() == 0 && !found.isEmpty()) {
                return found.split("\\s+")[0];
            }
            if (System.nanoTime() > deadline || !pad.isAlive()) {
                return fail("the sketch pad's window never showed; see " + padLog);
            }
            Thread.sleep(100);
        }
    }

    /** A window's rectangle on the desktop, as xwininfo says. */
    private Rectangle geometry(Desktop desktop, String window) throws Exception {
        String info = Command.run(desktop.display(), run.folder().resolve("xwininfo.stderr"),
                List.of("xwininfo", "-id", window));
        int[] values = new int[4];
        String[] names = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
        for (int i = 0; i < names.length; i++) {
            java.util.regex.Matcher value = java.util.regex.Pattern.compile(java.util.regex.Pattern.quote(names[i])
                    + "\\s*(-?\\d+)").matcher(info);
            assertTrue(value.find(), "xwininfo says no " + names[i] + "\n" + info);
            values[i] = Integer.parseInt(value.group(1));
        }
        return new Rectangle(values[0], values[1], values[2], values[3]);
    }

    /** What the X server shows in a rectangle of the desktop now (linux-tablet-x-facts picture). */
    private BufferedImage picture(Desktop desktop, Rectangle area, Path file) throws Exception {
        Command.run(desktop.display(), run.folder().resolve("x-facts.stderr"), List.of(
                System.getProperty("scribix.xFacts"), "picture", file.toString(), Integer.toString(area.x),
                Integer.toString(area.y), Integer.toString(area.width), Integer.toString(area.height)));
        byte[] bytes = Files.readAllBytes(file);
        String header = new String(bytes, 0, Math.min(bytes.length, 32), StandardCharsets.US_ASCII);
        String expected = "P6\n" + area.width + " " + area.height + "\n255\n";
        assertTrue(header.startsWith(expected), "a picture of " + area + ": " + file);
        BufferedImage image = new BufferedImage(area.width, area.height, BufferedImage.TYPE_INT_RGB);
        int at = expected.length();
        for (int y = 0; y < area.height; y++) {
            for (int x = 0; x < area.width; x++, at += 3) {
                image.setRGB(x, y, (bytes[at] & 0xFF) << 16 | (bytes[at + 1] & 0xFF) << 8 | (bytes[at + 2] & 0xFF));
            }
        }
        return image;
    }

    /** Whether there is ink within 3 pixels of (x, y): the pen's place within a stroke's width. */
    private static boolean inkNear(BufferedImage picture, int x, int y) {
        for (int dy = -3; dy <= 3; dy++) {
            for (int dx = -3; dx <= 3; dx++) {
                if (StreamOnThePenTest.inked(picture, x + dx, y + dy)) {
                    return true;
                }
            }
        }
        return false;
    }

    /** Waits until what the X server shows of the pad's window satisfies {@code shows}. */
    private void awaitPicture(Desktop desktop, Rectangle shown, Path file, Path padLog, SketchPadJvm pad, String what,
            java.util.function.Predicate<BufferedImage> shows) throws Exception {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(HANG_SECONDS);
        while (!shows.test(picture(desktop, shown, file))) {
            if (System.nanoTime() > deadline || !pad.isAlive()) {
                fail(what + " never showed in the pad's window; see " + file + " and " + padLog);
            }
            Thread.sleep(50);
        }
    }

    /** Whether a place in root pixels lies on a screen, or within a place's error of it. */
    private static boolean near(Rectangle head, double x, double y, int awtScale) {
        double margin = MOST_ERROR_PIXELS * awtScale;
        return x >= head.x - margin && y >= head.y - margin && x < head.x + head.width + margin
                && y < head.y + head.height + margin;
    }

    /** The first report whose context place is on {@code screen}. */
    private static Sample firstOver(List<Sample> samples, DefaultContext context, Rectangle screen, String what) {
        return samples.stream().filter(sample -> {
            Desktop.ScreenPoint on = context.toScreen(sample.report().x(), sample.report().y());
            return screen.contains(on.x(), on.y());
        }).findFirst().orElseThrow(() -> new AssertionError(what + ": no report over the screen " + screen));
    }

    /** Fails unless the first report over {@code screen}, learned before, had a place. */
    private void assertPlacedAtOnce(List<Sample> samples, DefaultContext context, Rectangle screen, String what) {
        Sample first = firstOver(samples, context, screen, what);
        assertTrue(first.hasScreenPosition(), what + ": its first report placed at once, as the screen was learned"
                + " before: " + first + "; the log in " + run.folder());
    }

    /** The pen's segments, each waited for until its last report has reached the stream. */
    private final class Segments {
        private final XorgDesktop desktop;
        private final VirtualPen pen;
        private final StreamJvm stream;
        private int[] last;

        Segments(XorgDesktop desktop, VirtualPen pen, StreamJvm stream) {
            this.desktop = desktop;
            this.pen = pen;
            this.stream = stream;
        }

        /** Plays a segment; returns once the stream's newest report is where it ends. */
        void play(String label, String... lines) throws Exception {
            for (String line : lines) {
                if (line.startsWith("move ")) {
                    String[] words = line.split(" ");
                    last = new int[] {Integer.parseInt(words[1]), Integer.parseInt(words[2])};
                }
            }
            pen.play(label, lines);
            int x = last[0];
            int y = DeviceFacts.PEN_MAX_Y - last[1];   // the tablet's units, y upward
            stream.awaitSamples(label + ": its last report", all -> !all.isEmpty()
                    && all.get(all.size() - 1).report().x() == x && all.get(all.size() - 1).report().y() == y);
        }

        Sample newest() {
            List<Sample> all = stream.samples();
            return all.get(all.size() - 1);
        }

        /** At a pause: the newest report's place is the X server's pointer's pixel, to its centre. */
        void pausedWhereThePointerIs(String where, int awtScale) throws Exception {
            int[] pointer = StreamOnThePenTest.pointer(desktop, run.folder());
            Sample newest = newest();
            String what = where + ": " + newest + ", the X server's pointer at " + pointer[0] + " " + pointer[1];
            assertTrue(newest.hasScreenPosition(), what);
            // AWT's pixel is the root's over the scale, rounded down; the place is within a
            // pixel of that pixel's centre.
            assertEquals(Math.floorDiv(pointer[0], awtScale) + 0.5, newest.screenX(), 1.0, what);
            assertEquals(Math.floorDiv(pointer[1], awtScale) + 0.5, newest.screenY(), 1.0, what);
        }
    }
}
