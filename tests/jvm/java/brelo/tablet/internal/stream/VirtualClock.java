package brelo.tablet.internal.stream;

import java.util.concurrent.TimeUnit;

/**
 * A stream's clock in a time the test runs: each pause moves it on (by {@link #advance}),
 * nothing else does, until it reaches its end; there the stream's next pause lasts until
 * it is woken, by {@code stop}. So what a stream does over seconds of a pen's time takes a
 * moment, and follows from its own pauses alone, not from how busy the machine is.
 */
public abstract class VirtualClock implements PollClock {
    private final long endNanos;
    protected long now;
    private boolean woken;
    private boolean reachedEnd;
    private Throwable failed;

    protected VirtualClock(long endNanos) {
        this.endNanos = endNanos;
    }

    /** Moves the time on for a pause of {@code nanos}; returns the nanoseconds it moved. */
    protected abstract long advance(long nanos);

    @Override
    public synchronized long nanoTime() {
        return now;
    }

    @Override
    public synchronized void pause(long nanos) {
        if (woken) {
            return;
        }
        if (now < endNanos) {
            now += advance(nanos);
            return;
        }
        reachedEnd = true;
        notifyAll();
        while (!woken) {
            try {
                wait();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return;
            }
        }
    }

    @Override
    public synchronized void wake() {
        woken = true;
        notifyAll();
    }

    /** The stream ended on a failure: {@link #awaitEnd} throws it. */
    synchronized void failed(Throwable failure) {
        failed = failure;
        notifyAll();
    }

    /** Waits (bounded in real time) until the stream has run to the end of this time. */
    public synchronized void awaitEnd() throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(100);   // only a hang takes this long
        while (!reachedEnd) {
            if (failed != null) {
                throw new AssertionError("the stream failed at " + now / 1_000_000 + " ms", failed);
            }
            long left = deadline - System.nanoTime();
            if (left <= 0) {
                throw new AssertionError("the stream did not reach the end of its time; at " + now / 1_000_000 + " ms");
            }
            TimeUnit.NANOSECONDS.timedWait(this, left);
        }
    }
}
