package example;

import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.PenStream;
import brelo.tablet.ScreenMapping;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/** Records what the pen does for a while: every report, with its place on the screen. */
public final class PenRecorder {
    private PenRecorder() {}

    /** Every sample a pen stream delivers within {@code millis}, in order. */
    public static List<PenSample> record(long millis) throws InterruptedException {
        List<PenSample> samples = Collections.synchronizedList(new ArrayList<>());
        PenStream stream = new PenStream(new PenListener() {
            @Override
            public void penSamples(List<PenSample> delivered) {
                samples.addAll(delivered);
            }

            @Override
            public void penStreamFailed(RuntimeException failure) {
                throw failure;
            }
        });
        // The simulated driver's sessions are in desktop pixels.
        stream.setScreenMapping(ScreenMapping.desktopPixels());
        stream.start();
        try {
            Thread.sleep(millis);
        } finally {
            stream.stop();
        }
        synchronized (samples) {
            return List.copyOf(samples);
        }
    }
}
