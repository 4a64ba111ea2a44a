package brelo.tablet;

import brelo.tablet.internal.stream.PointerMapping;
import brelo.tablet.internal.stream.PollClock;
import brelo.tablet.internal.stream.Tablet;
import java.awt.geom.Point2D;
import java.util.ArrayDeque;
import java.util.Deque;
import java.util.concurrent.TimeUnit;
import java.util.function.Function;

/**
 * A tablet and a system pointer that a test scripts, for a pen stream with the mapping
 * learned from the pointer: each report comes with what the pointer answers while it is the
 * newest (its pixel, as in absolute mode, another place, or nothing). Reports come paced by
 * the reads, as the simulated driver paces a session: a read that finds none lets the next
 * come for the read after it. So the stream reads each once, and its questions to the
 * pointer right after a report find nothing newer.
 */
public final class ScriptedPen implements Tablet, PointerMapping.Pointer {
    /** What the pointer answers before any report: somewhere on the screen, so that it can be read. */
    private static final Point2D BEFORE_ANY = new Point2D.Double(512, 384);
    /** Far beyond the slowest wait seen on a loaded machine: a wait this long is a hang. */
    private static final long HANG_SECONDS = 60;

    /** A report as a read gives it, and what the pointer answers while it is the newest. */
    private record Report(int[] packet, Point2D pointer) {}

    private final Deque<Report> queued = new ArrayDeque<>();
    private Report released;   // came for the next read
    private Report newest;
    private boolean failing;
    private boolean failed;
    private int readsSinceReport;
    private Thread reader;

    /**
     * A report of the tip at a place in desktop pixels, pressing when {@code pressure} is
     * above 0, with what the pointer answers while it is the newest: {@code null} for
     * nothing to tell.
     */
    public synchronized void add(int x, int y, int pressure, Point2D pointer) {
        // The tip (cursor 1), upright, its pressure over a span of 1023.
        queued.add(new Report(new int[] {x, y, 0, pressure, 1023, 0, 900, 1}, pointer));
    }

    /** Once every report has been read, the next read fails, once, as a read with no context open does. */
    public synchronized void failOnce() {
        failing = true;
    }

    /**
     * Waits until the stream has read every report and handed each on (it has read twice
     * more since the last, which it does only after delivering it), or until the stream's
     * thread has ended after a read failed.
     */
    public void awaitDelivered() throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(HANG_SECONDS);
        Thread failedReader = null;
        synchronized (this) {
            while (!(queued.isEmpty() && released == null && !failing && (failed || readsSinceReport >= 2))) {
                long left = deadline - System.nanoTime();
                if (left <= 0) {
                    throw new IllegalStateException("the stream did not read every report");
                }
                TimeUnit.NANOSECONDS.timedWait(this, left);
            }
            if (failed) {
                failedReader = reader;
            }
        }
        if (failedReader != null) {
            failedReader.join(TimeUnit.SECONDS.toMillis(HANG_SECONDS));
        }
    }

    /** A factory of streams on this tablet and pointer, each with a mapping of its own learned from it. */
    public Function<PenListener, PenStream> streams() {
        return listener -> new PenStream(listener, this, PollClock::system, new LearnedMapping(new PointerMapping(this)));
    }

    @Override
    public void open() {}

    @Override
    public synchronized boolean read(int[] packet) {
        reader = Thread.currentThread();
        failed = false;   // a run reads again
        if (released != null) {
            newest = released;
            released = null;
            readsSinceReport = 0;
            System.arraycopy(newest.packet(), 0, packet, 0, TabletPacket.ARRAY_LENGTH);
            notifyAll();
            return true;
        }
        readsSinceReport++;
        released = queued.poll();
        notifyAll();
        if (released == null && failing) {
            failing = false;
            failed = true;
            throw new ScribixException("Packet read error.");
        }
        return false;
    }

    @Override
    public void close() {}

    @Override
    public boolean available() {
        return true;
    }

    @Override
    public synchronized Point2D location() {
        return newest == null ? BEFORE_ANY : newest.pointer();
    }
}
