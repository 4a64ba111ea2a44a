package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;

/**
 * An X server with no pen tablet: Xvfb on a display it picks itself (-displayfd), with no
 * TCP listener. Its log is xvfb.log; it is stopped by its own process handle.
 */
final class Xvfb implements TestRun.Stoppable {
    /** Far beyond the slowest start seen on a loaded machine: only a hang takes this long. */
    private static final long START_TIMEOUT_MILLIS = 60_000;

    private final Process process;
    private final String display;

    private Xvfb(Process process, String display) {
        this.process = process;
        this.display = display;
    }

    static Xvfb start(Path folder) throws IOException, InterruptedException {
        Path displayFile = folder.resolve("xvfb.display");
        Path log = folder.resolve("xvfb.log");
        // -displayfd 1: the display number on its standard output once it takes clients.
        Process process = new ProcessBuilder("Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                "1280x800x24")
                .redirectOutput(displayFile.toFile())
                .redirectError(log.toFile())
                .start();
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(START_TIMEOUT_MILLIS);
        while (System.nanoTime() < deadline && process.isAlive()) {
            String written = Files.readString(displayFile, StandardCharsets.UTF_8);
            if (written.matches("[0-9]+\n")) {
                return new Xvfb(process, ":" + written.trim());
            }
            Thread.sleep(20);
        }
        process.destroyForcibly().waitFor(10, TimeUnit.SECONDS);
        fail("Xvfb named no display within " + START_TIMEOUT_MILLIS + " ms (see " + log + ")");
        return null;
    }

    String display() {
        return display;
    }

    @Override
    public void stop() throws InterruptedException {
        TestRun.terminate(process);
    }

    @Override
    public String toString() {
        return "Xvfb (pid " + process.pid() + ") on " + display;
    }
}
