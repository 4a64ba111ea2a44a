package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * The tests' one way to run a child: its waits are bounded whatever the child does, and a
 * child that outlives its wait is stopped with what it started. A regression here would
 * hang the run, so these tests fail by timeout on a thread of their own instead.
 */
@Timeout(value = 60, unit = TimeUnit.SECONDS, threadMode = Timeout.ThreadMode.SEPARATE_THREAD)
class ChildProcessTest {
    private static final Duration SHORT = Duration.ofSeconds(1);

    private static ChildProcess shell(String script) throws Exception {
        return ChildProcess.start(new ProcessBuilder("sh", "-c", script).redirectErrorStream(true));
    }

    @Test
    void aChildThatNeverEndsFailsItsWaitAndIsStoppedWithWhatItStarted() throws Exception {
        try (ChildProcess child = shell("sleep 600 & echo $!; wait")) {
            long sleeper = Long.parseLong(child.awaitLine(line -> line.matches("[0-9]+"), ChildProcess.TIMEOUT));
            ProcessHandle grandchild = ProcessHandle.of(sleeper).orElseThrow();
            AssertionError failed = assertThrows(AssertionError.class, () -> child.finish(SHORT));
            assertTrue(failed.getMessage().startsWith("the child did not end within 1 s (sh -c sleep 600"),
                    failed.getMessage());
            assertTrue(failed.getMessage().endsWith("its output so far:\n" + sleeper + "\n"), failed.getMessage());
            assertFalse(child.handle().isAlive(), "the child was stopped");
            assertFalse(grandchild.isAlive(), "what the child started was stopped");
        }
    }

    @Test
    void aLineThatNeverComesFailsItsWaitAndStopsTheChild() throws Exception {
        try (ChildProcess child = shell("echo starting; sleep 600")) {
            AssertionError failed = assertThrows(AssertionError.class,
                    () -> child.awaitLine("ready"::equals, SHORT));
            assertTrue(failed.getMessage().startsWith("no such line came within 1 s"), failed.getMessage());
            assertTrue(failed.getMessage().endsWith("its output:\nstarting\n"), failed.getMessage());
            assertFalse(child.handle().isAlive());
        }
    }

    @Test
    void aChildThatPrintsMoreThanAPipeHoldsEndsWithAllOfIt() throws Exception {
        // Waiting for the end before reading would leave the child blocked on a full pipe.
        try (ChildProcess child = shell("head -c 1000000 /dev/zero | tr '\\0' x; echo; exit 3")) {
            ChildProcess.Finished finished = child.finish();
            assertEquals(3, finished.status());
            assertEquals("x".repeat(1_000_000) + "\n", finished.output());
        }
    }
}
