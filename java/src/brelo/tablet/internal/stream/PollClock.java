package brelo.tablet.internal.stream;

import java.util.Locale;

/**
 * A pen stream's clock and its pause between polls. The system's ({@link #system()}) reads
 * {@link System#nanoTime()} and pauses in a timed {@link Object#wait(long)}, which
 * {@link #wake()} ends at once, and keeps a millisecond on Windows too ({@link SystemClock}
 * says how); tests give a clock of their own, whose time they control.
 */
public interface PollClock {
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
     * version 2004 another program that raised it no longer helps this one. What HotSpot
     * does, read in {@code src/hotspot/os/windows/os_windows.cpp} of JDK 17 (jdk17u, tag
     * jdk-17.0.19+10) and of JDK 21 (jdk21u, 21.0.2):
     * <ul>
     *   <li>{@code os::PlatformEvent::park(jlong millis)} wraps each
     *       {@code WaitForSingleObject} in a {@code HighResolutionInterval}, whose
     *       constructor calls {@code timeBeginPeriod(1)} when {@code ms % 10 != 0} and whose
     *       destructor calls {@code timeEndPeriod(1)}: a 1 ms timer for that wait only.
     *   <li>{@code Object.wait(long)} parks there: {@code ObjectMonitor::wait} calls
     *       {@code _ParkEvent->park(millis)} (objectMonitor.cpp, in both; through
     *       {@code wait0} in JDK 21). So does {@code Thread.sleep}: {@code JavaThread::sleep}
     *       in JDK 17, and in JDK 21 {@code JavaThread::sleep_nanos}, whose
     *       {@code PlatformEvent::park_nanos} rounds up to whole milliseconds and calls
     *       {@code park(millis)}.
     *   <li>{@code LockSupport.parkNanos} does not: {@code Parker::park} coarsens the
     *       nanoseconds to milliseconds (at least 1) and waits in
     *       {@code WaitForSingleObject} with no {@code HighResolutionInterval}, so a stream
     *       that parked for a millisecond woke every 15.6 ms on Windows: about 64 polls a
     *       second, which deliver one report in three of a 200 Hz pen.
     *   <li>{@code -XX:+ForceTimeHighResolution} (off by default) only turns the
     *       per-wait interval off.
     * </ul>
     *
     * <p>So an active pause of 1 ms raises the resolution while it lasts. An idle pause on
     * Windows is rounded down to a multiple of 10 ms, which leaves the timer alone: a
     * program idle with a pen stream does not keep the whole system at a 1 ms timer.
     * Elsewhere the milliseconds are rounded to the nearest. Here, on Linux, a timed wait
     * and a park of a millisecond cost the same (about 17 to 19 ms of CPU a second). No
     * Windows JVM runs where Scribix is built, so all of this rests on those sources.
     */
    final class SystemClock implements PollClock {
        private final boolean windows;
        private boolean woken;

        /** The system's clock as it pauses on the system named so (an {@code os.name}). */
        public SystemClock(String osName) {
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
