package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Semaphore;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/** The hand-over to the event thread, hammered from both sides at once. */
@Timeout(60)
class OutboxTest {
    static final int SAMPLES = 300_000;

    static PenSample sample(int x) {
        return new PenSample(new TabletPacket(x, 0, 0, 0, 1023, 0, 900, 1), x, x, 0);
    }

    @Test
    void whatTheStreamAddsWhileTheEventThreadTakesComesOnceInOrderAndTheFailureLast() throws Exception {
        // Each hand-over queued releases the taker once, as a task on the event thread
        // would run; the taker takes as fast as it can, so adds and takes overlap.
        Semaphore queued = new Semaphore(0);
        Outbox outbox = new Outbox(task -> queued.release(), () -> {});
        List<PenSample> taken = new ArrayList<>();
        AtomicReference<RuntimeException> failure = new AtomicReference<>();
        RuntimeException failed = new ScribixException("Packet read error.");
        Thread eventThread = new Thread(() -> {
            try {
                while (failure.get() == null) {
                    if (!queued.tryAcquire(10, TimeUnit.SECONDS)) {
                        throw new AssertionError("no hand-over queued while samples waited");
                    }
                    Outbox.Batch batch = outbox.take();
                    taken.addAll(batch.samples());
                    if (batch.failure() != null) {
                        failure.set(batch.failure());
                    }
                }
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        });
        eventThread.start();
        for (int i = 0; i < SAMPLES; i++) {
            outbox.add(sample(i));
        }
        outbox.fail(failed);
        eventThread.join(TimeUnit.SECONDS.toMillis(30));
        assertSame(failed, failure.get(), "the failure came");
        assertEquals(SAMPLES, taken.size(), "every sample once");
        for (int i = 0; i < SAMPLES; i++) {
            if (taken.get(i).packet().x() != i) {
                assertEquals(i, taken.get(i).packet().x(), "in order, at " + i);
            }
        }
    }
}
