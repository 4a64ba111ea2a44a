package brelo.tablet;

import java.util.Locale;

/**
 * A pen stream's clock and its pause between polls. The system's ({@link #system()}) reads
 * {@link System#nanoTime()} and pauses in a timed {@link Object#wait(long)}, which
 * {@link #wake()} ends at once; tests give a clock of their own, whose time they control.
 */
interface PollClock {
    /** The time now, in nanoseconds, as {@link System#nanoTime()} counts it. */
    long nanoTime();

    /**
     * Pauses the calling thread for about {@code nanos}, or not at all once {@link #wake()}
     * has been called. It may return early, as any timed wait may.
     */
    void pause(long nanos);

    /** Ends the pause in progress, and every later one at once: the stream is stopping. */
    void wake();

    /** A new clock of the system's, for one run of a stream. */
    static PollClock system() {
        return new SystemClock(System.getProperty("os.name", ""));
    }

    /**
     * The system's clock: a pause is a timed {@code Object.wait} of whole milliseconds, the
     * same on every platform, because it is the one wait of the JDK that keeps a
     * millisecond on Windows.
     *
     * <p>On Windows every timed wait of the JVM ends at a tick of the system timer, 15.6 ms
     * by default, unless the JVM raises the timer's resolution for it; and since Windows 10
     * version 2004 another program that raised it no longer helps this one. HotSpot raises it
     * (a {@code HighResolutionInterval}, which calls {@code timeBeginPeriod(1)} for the
     * length of the wait) for a wait of a millisecond count that is not a multiple of 10, in
     * {@code os::PlatformEvent::park(jlong millis)} of
     * {@code src/hotspot/os/windows/os_windows.cpp}: the event that both {@code Thread.sleep}
     * and {@code Object.wait} park on (read in the sources of JDK 17 and JDK 21; see
     * {@link PenStream} for what was read). The parker behind {@code LockSupport.parkNanos}
     * ({@code Parker::park} in the same file) waits in {@code WaitForSingleObject} without
     * it, so a stream that parked for a millisecond woke every 15.6 ms on Windows.
     *
     * <p>So an active pause of 1 ms raises the resolution while it lasts. An idle pause on
     * Windows is rounded down to a multiple of 10 ms, which leaves the timer alone: a
     * program idle with a pen stream does not keep the whole system at a 1 ms timer. Elsewhere
     * the milliseconds are rounded to the nearest.
     */
    final class SystemClock implements PollClock {
        private final boolean windows;
        private boolean woken;

        SystemClock(String osName) {
            this.windows = osName.toLowerCase(Locale.ROOT).startsWith("windows");
        }

        @Override
        public long nanoTime() {
            return System.nanoTime();
        }

        /** The milliseconds a pause of {@code nanos} waits for, at least one. */
        long millisFor(long nanos) {
            long millis = Math.max(1, (nanos + 500_000) / 1_000_000);
            if (windows && millis >= 10) {
                millis -= millis % 10;
            }
            return millis;
        }

        @Override
        public synchronized void pause(long nanos) {
            if (woken) {
                return;
            }
            try {
                wait(millisFor(nanos));
            } catch (InterruptedException interrupted) {
                // The stream's thread is its own: an interrupt from elsewhere means nothing
                // to it, and only stop ends it. Cleared here, so the next pause waits again.
            }
        }

        @Override
        public synchronized void wake() {
            woken = true;
            notifyAll();
        }
    }
}
