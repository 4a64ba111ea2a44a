package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.util.List;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import org.junit.jupiter.api.Timeout;
import org.junit.platform.console.ConsoleLauncher;

/**
 * How these tests' JUnit runs end a hang (junit-platform.properties in the tests' jar): a
 * test that waits through every interrupt, as {@code PenStream.start} does on purpose,
 * fails by name once its timeout has passed, and the run goes on to the next test.
 */
class JUnitTimeoutTest {

    /** Run only by the test below: its name matches none of the patterns a class-path scan runs. */
    @TestMethodOrder(MethodOrderer.OrderAnnotation.class)
    static final class HangingSample {
        @Test
        @Order(1)
        @Timeout(1)
        void waitsThroughEveryInterrupt() {
            Object never = new Object();
            synchronized (never) {
                while (true) {
                    try {
                        never.wait();
                    } catch (InterruptedException interrupted) {
                        // waits on, as a start that must not race a closing run does
                    }
                }
            }
        }

        @Test
        @Order(2)
        void runsAfterIt() {}
    }

    @Test
    void aTestThatWaitsThroughInterruptsFailsByNameAndTheRunGoesOn() throws Exception {
        List<String> command = List.of(JvmProcess.JAVA, "-jar", JvmProcess.jarOf(ConsoleLauncher.class).toString(),
                "--disable-banner", "--disable-ansi-colors", "--details=tree", "--include-classname=.*",
                "--class-path", JvmProcess.jarOf(JUnitTimeoutTest.class) + File.pathSeparator
                        + JvmProcess.jarOf(Scribix.class),
                "--select-class", HangingSample.class.getName());
        ChildProcess.Finished run;
        try (ChildProcess child = ChildProcess.start(new ProcessBuilder(command).redirectErrorStream(true))) {
            run = child.finish();   // a run held up by the hang would not end: the wait fails
        }
        assertEquals(1, run.status(), run.output());
        assertTrue(run.output().contains("waitsThroughEveryInterrupt() timed out after 1 second"), run.output());
        assertTrue(run.output().contains("runsAfterIt() ✔"), "the next test ran: " + run.output());
    }
}
