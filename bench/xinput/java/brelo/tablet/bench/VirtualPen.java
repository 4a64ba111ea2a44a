package brelo.tablet.bench;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/** The virtual pen, driven through its standard input; waits for its played marks. */
final class VirtualPen implements AutoCloseable {
    private static final long PLAYED_TIMEOUT_SECONDS = 120;
    private final Process process;
    private final Writer commands;
    private final BufferedReader played;

    VirtualPen(String program, String device) throws IOException {
        process = new ProcessBuilder(program, "--device", device)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        commands = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.US_ASCII);
        played = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.US_ASCII));
    }

    /** Sends the commands and a played mark, and waits (bounded) until the pen has played them. */
    void play(String label, String... lines) throws IOException {
        for (String line : lines) {
            commands.write(line + "\n");
        }
        commands.write("played " + label + "\n");
        commands.flush();
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(PLAYED_TIMEOUT_SECONDS);
        for (String line = played.readLine(); line != null; line = played.readLine()) {
            if (line.equals("played " + label)) {
                return;
            }
            if (System.nanoTime() > deadline) {
                break;
            }
        }
        throw new IOException("the virtual pen did not play " + label);
    }

    /** The pen comes in and hovers around the tablet, as a user's would before writing. */
    void hoverAround() throws IOException {
        play("warmed", "frame-ms 5", "tool pen", "move 2000 2000 10", "move 22000 2000 50",
                "move 22000 16000 50", "move 2000 16000 50", "move 2000 2000 50", "move 12000 9000 30",
                "hold 100");
    }

    @Override
    public void close() throws InterruptedException {
        process.destroy();
        if (!process.waitFor(5, TimeUnit.SECONDS)) {
            process.destroyForcibly().waitFor(5, TimeUnit.SECONDS);
        }
    }
}
