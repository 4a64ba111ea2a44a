package brelo.tablet.internal.stream;

import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.PenStream;
import brelo.tablet.TestAccess;
import java.awt.geom.Point2D;
import java.util.ArrayList;
import java.util.List;

/**
 * One run of a stream's own loop, with the learned mapping, in a {@link PenWorld}: what its
 * listener got, and how that compares with where the pen truly was.
 *
 * @param world the world it ran in
 * @param samples every sample the listener got, in order
 * @param mapping the stream's mapping, as the run left it
 */
public record WorldRun(PenWorld world, List<PenSample> samples, PointerMapping mapping) {

    /** Runs a stream in {@code world} to the end of its time. */
    public static WorldRun of(PenWorld world) throws InterruptedException {
        List<PenSample> samples = new ArrayList<>();
        PenListener listener = new PenListener() {
            @Override
            public synchronized void penSamples(List<PenSample> delivered) {
                samples.addAll(delivered);
            }

            @Override
            public void penStreamFailed(RuntimeException failure) {
                world.failed(failure);
            }
        };
        PointerMapping mapping = new PointerMapping(world, world, world.rules());
        PenStream stream = TestAccess.stream(listener, world, () -> world, mapping);
        stream.start();
        try {
            world.awaitEnd();
        } finally {
            stream.stop();
        }
        synchronized (listener) {
            return new WorldRun(world, List.copyOf(samples), mapping);
        }
    }

    List<PenSample> placed() {
        return samples.stream().filter(PenSample::hasScreenPosition).toList();
    }

    /** How far a placed sample lies from where the pen was. */
    double errorOf(PenSample sample) {
        Point2D truth = world.truth(sample);
        return Math.hypot(sample.screenX() - truth.getX(), sample.screenY() - truth.getY());
    }

    double worstError() {
        return placed().stream().mapToDouble(this::errorOf).max().orElse(0);
    }

    double meanError() {
        return placed().stream().mapToDouble(this::errorOf).average().orElse(0);
    }

    /** The read time of the first report with a position; MAX_VALUE with none. */
    long firstPlacedAt() {
        return placed().stream().mapToLong(PenSample::nanoTime).min().orElse(Long.MAX_VALUE);
    }
}
