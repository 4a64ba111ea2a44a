package brelo.tablet;

import brelo.tablet.internal.stream.PollClock;
import brelo.tablet.internal.stream.PollLoop;
import brelo.tablet.internal.stream.Tablet;
import java.util.Arrays;

/**
 * What the pen stream benchmark measures inside the library's package: a stream with the
 * learned mapping whose clock keeps the real interval between polls, and that mapping's
 * fit. The benchmark's jar is on the class path beside scribix-classes.jar, so this class
 * shares the package with the stream.
 */
public final class StreamBench {
    private StreamBench() {}

    /** The real times between the starts of polls that asked for 1 ms, kept in a ring. */
    public static final class PollIntervals {
        private final long[] intervals = new long[1 << 20];
        private long count;
        private long lastWake;
        private boolean active;

        synchronized void woke(long now, boolean wasActive) {
            if (active && wasActive && lastWake != 0) {
                intervals[(int) (count++ % intervals.length)] = now - lastWake;
            }
            lastWake = now;
            active = wasActive;
        }

        /** Forgets what was kept: the next figures are of what comes after. */
        public synchronized void clear() {
            count = 0;
        }

        /** The median and the 99th percentile in milliseconds, and how many; NaN with none. */
        public synchronized double[] millis() {
            int kept = (int) Math.min(count, intervals.length);
            if (kept == 0) {
                return new double[] {Double.NaN, Double.NaN, 0};
            }
            long[] sorted = Arrays.copyOf(intervals, kept);
            Arrays.sort(sorted);
            return new double[] {sorted[kept / 2] / 1e6, sorted[(int) Math.min(kept - 1, kept * 99L / 100)] / 1e6, kept};
        }
    }

    /** A stream on the native library with the learned mapping; its polls are timed into {@code intervals}. */
    public static PenStream stream(PenListener listener, PollIntervals intervals) {
        return new PenStream(listener, Tablet.NATIVE, () -> new TimedClock(PollClock.system(), intervals),
                ScreenMapping.learnedFromPointer());
    }

    /** The root-mean-square error of the stream's fit in pixels; NaN before there is one. */
    public static double fitRms(PenStream stream) {
        return stream.getScreenMapping() instanceof LearnedMapping learned ? learned.learning().rmsError() : Double.NaN;
    }

    /** The system's clock, noting when each pause ends. */
    private static final class TimedClock implements PollClock {
        private final PollClock system;
        private final PollIntervals intervals;

        TimedClock(PollClock system, PollIntervals intervals) {
            this.system = system;
            this.intervals = intervals;
        }

        @Override
        public long nanoTime() {
            return system.nanoTime();
        }

        @Override
        public void pause(long nanos) {
            system.pause(nanos);
            intervals.woke(system.nanoTime(), nanos == PollLoop.ACTIVE_POLL_NANOS);
        }

        @Override
        public void wake() {
            system.wake();
        }
    }
}
