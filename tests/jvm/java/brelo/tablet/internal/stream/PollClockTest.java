package brelo.tablet.internal.stream;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The system clock's pause: how many milliseconds its timed wait asks for, on Windows and
 * elsewhere (PenStreamTest watches a stream pause in it and stop end that pause).
 */
class PollClockTest {
    /**
     * The milliseconds of a timed wait for a pause: the nearest, at least one. On Windows,
     * from 10 on, a multiple of 10, for which the JVM leaves the system's timer alone (an
     * idle stream's); below 10 it raises the timer to 1 ms for the wait (an active stream's).
     */
    @ParameterizedTest(name = "{0} ms: {1} on Windows, {2} elsewhere")
    @CsvSource({"0.2, 1, 1", "1, 1, 1", "9.4, 9, 9", "9.6, 10, 10", "10, 10, 10", "14.6, 10, 15", "19.6, 20, 20",
        "33.3, 30, 33"})
    void aPauseWaitsWholeMillisecondsAndOnWindowsFromTenOnAMultipleOfTen(double pauseMs, long onWindows,
            long elsewhere) {
        long nanos = Math.round(pauseMs * 1e6);
        assertEquals(onWindows, new PollClock.SystemClock("Windows 10").millisFor(nanos), "on Windows");
        assertEquals(elsewhere, new PollClock.SystemClock("Linux").millisFor(nanos), "on Linux");
    }
}
