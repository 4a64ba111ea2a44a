package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/** A short command (a script, xinput) run to its end, bounded in time. */
final class Command {
    private static final long TIMEOUT_SECONDS = 60;

    private Command() {}

    /**
     * Runs {@code command} with {@code DISPLAY} set to {@code display} (unless null); its
     * standard error goes to {@code errors}. Fails the test when it does not end in time or
     * ends with a status other than 0.
     *
     * @return what it printed on its standard output
     */
    static String run(String display, Path errors, List<String> command) throws IOException, InterruptedException {
        Path output = Files.createTempFile(errors.getParent(), "command", ".out");
        ProcessBuilder builder = new ProcessBuilder(command)
                .redirectOutput(output.toFile())
                .redirectError(ProcessBuilder.Redirect.appendTo(errors.toFile()));
        Map<String, String> environment = builder.environment();
        if (display != null) {
            environment.put("DISPLAY", display);
        }
        Process process = builder.start();
        try {
            if (!process.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
                fail(String.join(" ", command) + " did not end within " + TIMEOUT_SECONDS + " s (see " + errors + ")");
            }
            String printed = Files.readString(output, StandardCharsets.UTF_8);
            if (process.exitValue() != 0) {
                fail(String.join(" ", command) + " ended with status " + process.exitValue() + ": " + printed
                        + " (see " + errors + ")");
            }
            return printed;
        } finally {
            if (process.isAlive()) {
                process.destroyForcibly().waitFor(10, TimeUnit.SECONDS);
            }
            Files.deleteIfExists(output);
        }
    }
}
