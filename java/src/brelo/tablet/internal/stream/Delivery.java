package brelo.tablet.internal.stream;

import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.internal.handover.HandOver;
import java.awt.EventQueue;
import java.util.List;
import java.util.concurrent.locks.ReentrantLock;
import java.util.function.BooleanSupplier;

/**
 * Where a run's samples and its failure go: to the listener on the stream's own thread, one
 * sample a call, or through a {@link HandOver} to the AWT event thread, in batches. Nothing
 * goes once the run is stopping, not even what was read but not yet handed over.
 */
public final class Delivery {
    private final PenListener listener;
    private final BooleanSupplier stopping;
    /** Null: delivered on the stream's own thread. */
    private final HandOver<PenSample> toEventThread;
    /** Held through each hand-over on the event thread, so that stop can wait for a call in progress. */
    private final ReentrantLock eventThreadCall = new ReentrantLock();

    private Delivery(PenListener listener, BooleanSupplier stopping, boolean onEventThread) {
        this.listener = listener;
        this.stopping = stopping;
        this.toEventThread = onEventThread ? HandOver.inBatches(this::callOnEventThread, toListener()) : null;
    }

    /**
     * @param listener where the samples and the failure go
     * @param stopping whether the run is stopping: then nothing more goes
     * @param onEventThread whether the listener is called on the AWT event thread
     * @return the delivery of one run
     */
    public static Delivery of(PenListener listener, BooleanSupplier stopping, boolean onEventThread) {
        return new Delivery(listener, stopping, onEventThread);
    }

    /** On the stream's thread: one sample, in the order read. */
    void sample(PenSample sample) {
        if (stopping.getAsBoolean()) {
            return;   // stop was called, maybe by the listener itself: nothing more
        }
        if (toEventThread == null) {
            listener.penSamples(List.of(sample));
        } else {
            toEventThread.add(sample);
        }
    }

    /**
     * After the run has ended: the failure to the listener, unless stopped meanwhile.
     *
     * @param failed what ended the run
     */
    public void failure(RuntimeException failed) {
        if (stopping.getAsBoolean()) {
            return;   // stopped meanwhile: the program no longer listens
        }
        if (toEventThread == null) {
            listener.penStreamFailed(failed);
        } else {
            toEventThread.fail(failed);
        }
    }

    /** Returns once no call of the listener is in progress on the event thread. */
    public void awaitEventThreadCall() {
        eventThreadCall.lock();
        eventThreadCall.unlock();
    }

    /** The listener on the event thread, until the run is stopping. */
    private HandOver.Receiver<List<PenSample>> toListener() {
        return new HandOver.Receiver<>() {
            @Override
            public boolean listening() {
                return !stopping.getAsBoolean();
            }

            @Override
            public void receive(List<PenSample> samples) {
                listener.penSamples(samples);
            }

            @Override
            public void failed(RuntimeException failure) {
                listener.penStreamFailed(failure);
            }
        };
    }

    /** Queues a hand-over on the event thread, to run holding the lock that {@code stop} waits on. */
    private void callOnEventThread(Runnable handOver) {
        EventQueue.invokeLater(() -> {
            eventThreadCall.lock();
            try {
                handOver.run();
            } finally {
                eventThreadCall.unlock();
            }
        });
    }
}
