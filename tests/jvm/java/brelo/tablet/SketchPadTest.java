package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The sketch pad draws a pen session into a picture: ink along the pen's path, wider where
 * it pressed harder, paper again where the eraser passed. Run headless (the 1920 x 1080
 * desktop at half size) and in a full-screen window under Xvfb (canvas pixel (x, y) is
 * screen pixel (x, y)), each in a JVM of its own that plays a session written here in
 * desktop pixels. The session is paced by the pad's reads, so every report is drawn however
 * busy the machine, and the pad runs until it has drawn the last one ({@code --commands}).
 */
class SketchPadTest {
    /** The tag of tests that start an X server: they run apart, holding the xserver lock. */
    static final String X_SERVER = "xserver";

    static final int STROKE_Y = 300;
    static final int STROKE_FROM_X = 200;
    static final int STROKE_TO_X = 1700;
    static final int ERASER_X = 1000;

    @TempDir static Path folder;
    static Path session;

    /**
     * A tip stroke from left to right, pressing harder and harder; the tip lifts; then the
     * eraser crosses the stroke from top to bottom, pressing firmly.
     */
    @BeforeAll
    static void writeSession() throws IOException {
        List<String> lines = new ArrayList<>(List.of(
                "scribix-session 1",
                "axis pressure 0 1023",
                "cursor 1 button 0 map 0 1 2 marks 20 30",
                "cursor 2 button 0 map 0 1 2 marks 20 30"));
        int ms = 300;
        int steps = 150;
        for (int i = 0; i <= steps; i++, ms += 7) {
            int x = STROKE_FROM_X + (STROKE_TO_X - STROKE_FROM_X) * i / steps;
            int pressure = 100 + 923 * i / steps;
            lines.add(packet(ms, 1, 1, x, STROKE_Y, pressure));
        }
        lines.add(packet(ms += 7, 1, 0, STROKE_TO_X, STROKE_Y, 0));
        for (int y = 200; y <= 400; y += 5, ms += 7) {
            lines.add(packet(ms, 2, 1, ERASER_X, y, 800));
        }
        lines.add(packet(ms + 7, 2, 0, ERASER_X, 400, 0));
        session = folder.resolve("stroke-and-eraser.session");
        Files.write(session, lines, StandardCharsets.US_ASCII);
    }

    /** The answer to the pad's {@code newest} once it has drawn the eraser's last report, lifted at (1000, 400). */
    static String lastReportAnswer(int scale) {
        return String.format(java.util.Locale.ROOT, "newest %.2f %.2f 0.000", (double) ERASER_X / scale, 400.0 / scale);
    }

    static String packet(int ms, int cursor, int buttons, int x, int y, int pressure) {
        return String.format("packet %d %d %d %d %d 0 %d 0 900", ms, cursor, buttons, x, y, pressure);
    }

    static List<String> sketchPad(Path png, String... options) {
        List<String> command = new ArrayList<>(List.of(
                JvmProcess.JAVA,
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", System.getProperty("scribix.demoClassPath"),
                "brelo.tablet.demo.SketchPad", "--png", png.toString()));
        command.addAll(List.of(options));
        return command;
    }

    /**
     * Runs the pad's command (with {@code --commands}) on the session, asks it for its newest
     * report until that is {@code lastReport}, then ends its input and waits for its end; its
     * output is kept in {@code log}. Reads the picture.
     */
    static BufferedImage run(List<String> command, Path png, Path log, String lastReport) throws Exception {
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().put("SCRIBIX_SESSION", session.toString());
        builder.environment().put("SCRIBIX_SESSION_CLOCK", "reads");
        try (ChildProcess child = ChildProcess.start(builder)) {
            ChildProcess.Finished finished;
            try {
                awaitNewest(child, lastReport);
                child.input().close();
                finished = child.finish();
            } finally {
                Files.writeString(log, String.join(" ", command) + "\n" + child.output());
            }
            assertEquals(0, finished.status(), finished.output());
        }
        assertTrue(Files.isRegularFile(png), "no picture: " + Files.readString(log));
        return ImageIO.read(png.toFile());
    }

    /** Asks the pad ({@code newest}) until it answers {@code wanted}: it has drawn up to there. */
    static void awaitNewest(ChildProcess child, String wanted) throws Exception {
        java.io.Writer commands = new java.io.OutputStreamWriter(child.input(), StandardCharsets.UTF_8);
        long deadline = System.nanoTime() + ChildProcess.TIMEOUT.toNanos();
        String answer = "";
        for (int answers = 1; !answer.equals(wanted); answers++) {
            if (System.nanoTime() > deadline) {
                throw new AssertionError("the pad never drew the session's last report (" + wanted + "); its newest: "
                        + answer + "; its output:\n" + child.output());
            }
            commands.write("newest\n");
            commands.flush();
            int index = answers;
            int[] seen = {0};
            answer = child.awaitLine(line -> line.startsWith("newest ") && ++seen[0] == index, ChildProcess.TIMEOUT);
            Thread.sleep(10);   // the pad draws on meanwhile
        }
    }

    static boolean inked(BufferedImage picture, int x, int y) {
        int rgb = picture.getRGB(x, y);
        int brightness = ((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3;
        return brightness < 128;
    }

    /** How many pixels of ink the column at desktop x crosses around the stroke. */
    static int strokeWidthAt(BufferedImage picture, int desktopX, int scale) {
        int x = desktopX / scale;
        int width = 0;
        for (int y = STROKE_Y / scale - 20; y <= STROKE_Y / scale + 20; y++) {
            width += inked(picture, x, y) ? 1 : 0;
        }
        return width;
    }

    /** Checks a picture of the desktop shrunk {@code scale} times: 1, or 2 headless. */
    static void checkPicture(BufferedImage picture, int scale) {
        assertEquals(1920 / scale, picture.getWidth());
        assertEquals(1080 / scale, picture.getHeight());
        for (int x : new int[] {260, 500, 800, 1300, 1600}) {
            assertTrue(inked(picture, x / scale, STROKE_Y / scale), "no ink on the stroke at x " + x);
        }
        assertTrue(!inked(picture, 200 / scale, 800 / scale) && !inked(picture, 1800 / scale, 100 / scale),
                "ink away from the pen");

        int light = strokeWidthAt(picture, 400, scale);
        int firm = strokeWidthAt(picture, 1500, scale);
        assertTrue(light >= 1 && firm >= 2 * light,
                "the stroke should widen with pressure: " + light + " px light, " + firm + " px firm");

        assertTrue(!inked(picture, ERASER_X / scale, STROKE_Y / scale), "ink left where the eraser passed");
        assertTrue(inked(picture, ERASER_X / scale - 50 / scale, STROKE_Y / scale)
                        && inked(picture, ERASER_X / scale + 50 / scale, STROKE_Y / scale),
                "the eraser rubbed out more than its width");
    }

    @Test
    void headlessItDrawsTheSessionIntoAPicture() throws Exception {
        Path png = folder.resolve("headless.png");
        checkPicture(run(sketchPad(png, "--headless", "--commands"), png, folder.resolve("headless.log"),
                lastReportAnswer(2)), 2);
    }

    /**
     * Starts an X server (Xvfb, through xvfb-run), so it runs apart from jvm.junit, as the
     * CTest entry jvm.sketchpad_window that holds the xserver lock. Its logs go to the
     * folder scribix.sketchPadLogs names, and a failure says where they are.
     */
    @Test
    @Tag(X_SERVER)
    void inAFullScreenWindowUnderXvfbItDrawsUnderThePen() throws Exception {
        assertTrue(Files.isExecutable(Paths.get("/usr/bin/xvfb-run")), "xvfb-run is not installed");
        Path logs = Files.createDirectories(Paths.get(System.getProperty("scribix.sketchPadLogs",
                folder.resolve("window-logs").toString())));
        Path png = logs.resolve("window.png");
        Path xvfbLog = logs.resolve("xvfb.log");
        Path padLog = logs.resolve("sketchpad.log");
        for (Path old : new Path[] {png, xvfbLog, padLog}) {
            Files.deleteIfExists(old);
        }
        List<String> command = new ArrayList<>(List.of("xvfb-run", "--auto-servernum", "--error-file=" + xvfbLog,
                "--server-args=-screen 0 1920x1080x24"));
        // The session is in desktop pixels; the pointer would not follow a simulated pen.
        command.addAll(sketchPad(png, "--fullscreen", "--desktop-pixels", "--commands"));
        try {
            checkPicture(run(command, png, padLog, lastReportAnswer(1)), 1);
        } catch (AssertionError | Exception failed) {
            throw new AssertionError("the sketch pad in a window failed; its logs are in " + logs + ": "
                    + padLog.getFileName() + " (the command and the pad's output), " + xvfbLog.getFileName()
                    + " (Xvfb's), " + png.getFileName() + " (the picture, if any)", failed);
        }
    }
}
