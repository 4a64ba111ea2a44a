package brelo.tablet.jaruser;

import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.PenStream;
import brelo.tablet.ScreenMapping;
import java.awt.geom.AffineTransform;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.function.Supplier;

/**
 * A program as a user writes it, in a package of its own, for a JVM that has the jar on its
 * class path or its module path: a pen stream with each kind of mapping in turn, on the
 * simulated driver's session, printing the first report each placed, or what it threw.
 */
public final class StreamUser {
    /** Far beyond the slowest wait seen on a loaded machine: a wait this long is a hang. */
    private static final long HANG_SECONDS = 60;

    private StreamUser() {}

    /** Keeps the first placed report, or the failure. */
    private static final class FirstPlaced implements PenListener {
        final CountDownLatch done = new CountDownLatch(1);
        volatile String outcome = "nothing came";

        @Override
        public void penSamples(List<PenSample> samples) {
            for (PenSample sample : samples) {
                if (sample.hasScreenPosition() && done.getCount() > 0) {
                    outcome = String.format(Locale.ROOT, "%d %d at %.1f %.1f", sample.packet().x(), sample.packet().y(),
                            sample.screenX(), sample.screenY());
                    done.countDown();
                }
            }
        }

        @Override
        public void penStreamFailed(RuntimeException failure) {
            outcome = "failed " + failure;
            done.countDown();
        }
    }

    public static void main(String[] args) throws InterruptedException {
        Map<String, Supplier<ScreenMapping>> mappings = new LinkedHashMap<>();
        mappings.put("affine", () -> ScreenMapping.affine(AffineTransform.getScaleInstance(2, 2)));
        mappings.put("desktop pixels", ScreenMapping::desktopPixels);
        mappings.put("learned", ScreenMapping::learnedFromPointer);
        for (Map.Entry<String, Supplier<ScreenMapping>> mapping : mappings.entrySet()) {
            FirstPlaced listener = new FirstPlaced();
            PenStream stream = new PenStream(listener);
            try {
                stream.setScreenMapping(mapping.getValue().get());
                stream.start();
                listener.done.await(HANG_SECONDS, TimeUnit.SECONDS);
                System.out.println(mapping.getKey() + ": " + listener.outcome);
            } catch (Throwable thrown) {
                System.out.println(mapping.getKey() + ": threw " + thrown);
            } finally {
                stream.stop();
            }
        }
    }
}
