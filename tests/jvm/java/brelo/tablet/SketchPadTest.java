package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The sketch pad draws a pen session into a picture: ink along the pen's path, wider where
 * it pressed harder, paper again where the eraser passed. Run headless and in a window
 * under Xvfb, each in a JVM of its own that plays a session written here.
 */
class SketchPadTest {
    // The pad shows the 1920 x 1080 desktop at half size: desktop point (x, y) is pixel
    // (x / 2, y / 2).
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
        int ms = 300;   // a moment for the pad to start polling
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

    static String packet(int ms, int cursor, int buttons, int x, int y, int pressure) {
        return String.format("packet %d %d %d %d %d 0 %d 0 900", ms, cursor, buttons, x, y, pressure);
    }

    static List<String> sketchPad(Path png, String... options) {
        List<String> command = new ArrayList<>(List.of(
                Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", System.getProperty("scribix.demoClassPath"),
                "brelo.tablet.demo.SketchPad", "--png", png.toString()));
        command.addAll(List.of(options));
        return command;
    }

    static BufferedImage run(List<String> command, Path png) throws Exception {
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().put("SCRIBIX_SESSION", session.toString());
        Process child = builder.start();
        String output = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, child.waitFor(), output);
        assertTrue(Files.isRegularFile(png), "no picture: " + output);
        return ImageIO.read(png.toFile());
    }

    static boolean inked(BufferedImage picture, int x, int y) {
        int rgb = picture.getRGB(x, y);
        int brightness = ((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3;
        return brightness < 128;
    }

    /** How many pixels of ink the column at desktop x crosses around the stroke. */
    static int strokeWidthAt(BufferedImage picture, int desktopX) {
        int x = desktopX / 2;
        int width = 0;
        for (int y = STROKE_Y / 2 - 20; y <= STROKE_Y / 2 + 20; y++) {
            width += inked(picture, x, y) ? 1 : 0;
        }
        return width;
    }

    static void checkPicture(BufferedImage picture) {
        assertEquals(960, picture.getWidth());
        assertEquals(540, picture.getHeight());
        for (int x : new int[] {260, 500, 800, 1300, 1600}) {
            assertTrue(inked(picture, x / 2, STROKE_Y / 2), "no ink on the stroke at x " + x);
        }
        assertTrue(!inked(picture, 100, 400) && !inked(picture, 900, 50), "ink away from the pen");

        int light = strokeWidthAt(picture, 400);
        int firm = strokeWidthAt(picture, 1500);
        assertTrue(light >= 1 && firm >= 2 * light,
                "the stroke should widen with pressure: " + light + " px light, " + firm + " px firm");

        assertTrue(!inked(picture, ERASER_X / 2, STROKE_Y / 2), "ink left where the eraser passed");
        assertTrue(inked(picture, ERASER_X / 2 - 25, STROKE_Y / 2)
                        && inked(picture, ERASER_X / 2 + 25, STROKE_Y / 2),
                "the eraser rubbed out more than its width");
    }

    @Test
    void headlessItDrawsTheSessionIntoAPicture() throws Exception {
        Path png = folder.resolve("headless.png");
        checkPicture(run(sketchPad(png, "--headless"), png));
    }

    @Test
    void inAWindowUnderXvfbItDrawsTheSame() throws Exception {
        Path png = folder.resolve("window.png");
        List<String> command = new ArrayList<>(List.of(
                "xvfb-run", "--auto-servernum", "--server-args=-screen 0 1920x1080x24"));
        command.addAll(sketchPad(png, "--seconds", "3.5"));
        assertTrue(new File("/usr/bin/xvfb-run").canExecute(), "xvfb-run is not installed");
        checkPicture(run(command, png));
    }
}
