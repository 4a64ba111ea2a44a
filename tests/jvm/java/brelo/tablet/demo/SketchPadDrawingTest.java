package brelo.tablet.demo;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.PenSample;
import brelo.tablet.TabletPacket;
import java.awt.geom.Point2D;
import java.awt.image.BufferedImage;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/** What the sketch pad makes of samples: ink only where the tip presses and its place is known. */
class SketchPadDrawingTest {
    static final int TIP = 1;

    /** Samples along y = 50 from x = 20 to 180, each pressing {@code pressure} of 1023. */
    static List<PenSample> across(int pressure, boolean placed) {
        List<PenSample> samples = new ArrayList<>();
        for (int x = 20; x <= 180; x += 4) {
            TabletPacket packet = new TabletPacket(x, 50, 0, pressure, 1023, 0, 900, TIP);
            samples.add(placed ? new PenSample(packet, x, x, 50) : new PenSample(packet, x, Double.NaN, Double.NaN));
        }
        return samples;
    }

    static int inkedPixels(BufferedImage canvas) {
        int inked = 0;
        for (int y = 0; y < canvas.getHeight(); y++) {
            for (int x = 0; x < canvas.getWidth(); x++) {
                inked += (canvas.getRGB(x, y) & 0xFFFFFF) == (SketchPad.PAPER.getRGB() & 0xFFFFFF) ? 0 : 1;
            }
        }
        return inked;
    }

    static SketchPad pad() {
        return new SketchPad(200, 100, SketchPad.scaledDesktop(1, 1), () -> {});
    }

    @Test
    void aHoveringPenOrOneWithNoPlaceLeavesThePaperBlank() {
        SketchPad pad = pad();
        pad.penSamples(across(0, true));                 // hovering over the pad
        pad.penSamples(across(600, false));              // pressing, but nowhere known
        assertEquals(0, inkedPixels(pad.canvas()));
        assertEquals(2 * across(0, true).size(), pad.packets(), "every sample was taken");
    }

    @Test
    void aPressingTipDrawsAlongItsPath() {
        SketchPad pad = pad();
        pad.penSamples(across(600, true));
        BufferedImage canvas = pad.canvas();
        for (int x = 30; x <= 170; x += 10) {
            assertTrue((canvas.getRGB(x, 50) & 0xFFFFFF) != (SketchPad.PAPER.getRGB() & 0xFFFFFF), "ink at " + x);
        }
        assertEquals(SketchPad.PAPER.getRGB(), canvas.getRGB(100, 90), "paper away from the stroke");
        Point2D nowhere = SketchPad.scaledDesktop(1, 1).apply(new PenSample(
                new TabletPacket(1, 1, 0, 0, 1023, 0, 900, TIP), 0, Double.NaN, Double.NaN));
        assertEquals(null, nowhere);
    }

    /**
     * A headless pad left to end by itself: when no report has been read for the idle time
     * after the pen came, or when none came at all for much longer, or at once on a failure;
     * at explicit times, the reports' own read times.
     */
    @Test
    void leftToItselfAHeadlessPadEndsOnceThePenHasBeenStillForItsIdleTime() {
        long ms = 1_000_000;
        long started = 1_000 * ms;
        SketchPad pad = pad();
        assertEquals(false, pad.finished(started, started + SketchPad.NO_PEN_MILLISECONDS * ms),
                "no pen yet, for the whole wait for one");
        assertEquals(true, pad.finished(started, started + SketchPad.NO_PEN_MILLISECONDS * ms + 1), "no pen ever");
        TabletPacket packet = new TabletPacket(20, 50, 0, 600, 1023, 0, 900, TIP);
        long read = started + 40_000 * ms;   // long after the start: the pen came late
        pad.penSamples(List.of(new PenSample(packet, read, 20, 50)));
        assertEquals(false, pad.finished(started, read + SketchPad.IDLE_MILLISECONDS * ms), "still for the idle time");
        assertEquals(true, pad.finished(started, read + SketchPad.IDLE_MILLISECONDS * ms + 1), "still for longer");
        pad.penSamples(List.of(new PenSample(packet, read + 1000 * ms, 20, 50)));
        assertEquals(false, pad.finished(started, read + 1000 * ms + SketchPad.IDLE_MILLISECONDS * ms),
                "a newer report starts the idle time again");

        SketchPad failed = pad();
        failed.penStreamFailed(new IllegalStateException("the stream's failure"));
        assertEquals(true, failed.finished(started, started), "a failed stream ends the pad at once");
    }
}
