package brelo.tablet.linuxtablet;

import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.PenStream;
import brelo.tablet.TabletPacket;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Locale;

/**
 * A program on the product jar that runs a pen stream with its default mapping (learned
 * from the pointer) and prints what its listener gets, one line each, as it comes:
 *
 * <pre>
 * started | threw &lt;class&gt;: &lt;message&gt;     once, after PenStream.start()
 * sample &lt;nanoTime&gt; &lt;e0&gt; ... &lt;e7&gt; &lt;screen x&gt; &lt;screen y&gt;   each report ("none" without a position)
 * failed &lt;class&gt;: &lt;message&gt;                penStreamFailed
 * </pre>
 *
 * On its standard input it takes {@code known} (answered {@code known true|false}) and
 * {@code quit} (the stream stops, {@code bye}, and the program ends).
 */
public final class StreamScript {
    private static final PrintStream OUT = System.out;

    private StreamScript() {}

    static synchronized void say(String line) {
        OUT.println(line);
        OUT.flush();
    }

    public static void main(String[] args) throws IOException {
        PenStream stream = new PenStream(new PenListener() {
            @Override
            public void penSamples(List<PenSample> samples) {
                for (PenSample sample : samples) {
                    TabletPacket p = sample.packet();
                    say(String.format(Locale.ROOT, "sample %d %d %d %d %d %d %d %d %d %s %s", sample.nanoTime(),
                            p.x(), p.y(), p.z(), p.pressure(), p.pressureSpan(), p.azimuth(), p.altitude(),
                            p.cursor(), coordinate(sample.screenX()), coordinate(sample.screenY())));
                }
            }

            @Override
            public void penStreamFailed(RuntimeException failure) {
                say("failed " + failure.getClass().getName() + ": " + failure.getMessage());
            }
        });
        try {
            stream.start();
            say("started");
        } catch (RuntimeException | Error thrown) {
            say("threw " + thrown.getClass().getName() + ": " + thrown.getMessage());
        }
        BufferedReader commands = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        for (String command = commands.readLine(); command != null; command = commands.readLine()) {
            switch (command) {
                case "known":
                    say("known " + stream.isScreenPositionKnown());
                    break;
                case "quit":
                    stream.stop();
                    say("bye");
                    return;
                default:
                    say("unknown command " + command);
            }
        }
        stream.stop();
    }

    private static String coordinate(double value) {
        return Double.isNaN(value) ? "none" : String.format(Locale.ROOT, "%.3f", value);
    }
}
