package brelo.tablet;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Executor;

/**
 * What a stream's thread hands to the event thread: samples, and the failure that ended
 * the run. One hand-over at a time is queued there, and it takes everything that came
 * since the last one, so a busy event thread gets one batch, not one task per report.
 */
final class Outbox {
    /** What one hand-over takes: the samples in the order read, then any failure. */
    record Batch(List<PenSample> samples, RuntimeException failure) {}

    private final Executor eventThread;
    private final Runnable handOver;
    private List<PenSample> samples = new ArrayList<>();
    private RuntimeException failure;
    private boolean handOverQueued;

    /**
     * @param eventThread where hand-overs run ({@code EventQueue::invokeLater})
     * @param handOver what runs there; it calls {@link #take()}
     */
    Outbox(Executor eventThread, Runnable handOver) {
        this.eventThread = eventThread;
        this.handOver = handOver;
    }

    synchronized void add(PenSample sample) {
        samples.add(sample);
        queueHandOver();
    }

    synchronized void fail(RuntimeException failed) {
        failure = failed;
        queueHandOver();
    }

    /** On the event thread: everything since the last hand-over. */
    synchronized Batch take() {
        Batch batch = new Batch(samples, failure);
        samples = new ArrayList<>();
        failure = null;
        handOverQueued = false;
        return batch;
    }

    private void queueHandOver() {
        if (!handOverQueued) {
            handOverQueued = true;
            eventThread.execute(handOver);
        }
    }
}
