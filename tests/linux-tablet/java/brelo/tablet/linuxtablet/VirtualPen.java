package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * The virtual pen program on the desktop's pen device, fed its commands on its standard
 * input. The commands sent go to pen-commands.txt, its complaints to pen.stderr.
 */
final class VirtualPen implements TestRun.Stoppable {
    private static final Path PROGRAM = Paths.get(System.getProperty("scribix.virtualPen"));
    /** Far beyond the slowest segment seen on a loaded machine: only a hang takes this long. */
    private static final long PLAY_TIMEOUT_SECONDS = 60;

    private final Process process;
    private final Writer commands;
    private final Path commandLog;
    private final Path errors;
    private final LinkedBlockingQueue<String> played = new LinkedBlockingQueue<>();

    /** Starts the pen on a desktop's pen device (a FIFO that the X server or the compositor reads). */
    VirtualPen(Path device, Path folder) throws IOException {
        commandLog = folder.resolve("pen-commands.txt");
        errors = folder.resolve("pen.stderr");
        process = new ProcessBuilder(PROGRAM.toString(), "--device", device.toString())
                .redirectError(errors.toFile())
                .start();
        commands = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
        TestRun.readLines(process, "virtual-pen-output", played::add);
    }

    /**
     * Sends {@code lines}, then {@code played label}, and waits until the pen says it has
     * written everything before it into the device.
     */
    void play(String label, String... lines) throws IOException, InterruptedException {
        send(label, lines);
        awaitPlayed(label);
    }

    /** Sends {@code lines}, then {@code played label}, and returns while the pen plays them. */
    void send(String label, String... lines) throws IOException {
        StringBuilder text = new StringBuilder();
        for (String line : lines) {
            text.append(line).append('\n');
        }
        text.append("played ").append(label).append('\n');
        Files.writeString(commandLog, text, StandardCharsets.UTF_8, StandardOpenOption.CREATE,
                StandardOpenOption.APPEND);
        commands.write(text.toString());
        commands.flush();
    }

    /** Waits until the pen says it has played what was sent before {@code played label}. */
    void awaitPlayed(String label) throws InterruptedException {
        if (!heard(played.poll(PLAY_TIMEOUT_SECONDS, TimeUnit.SECONDS), label)) {
            fail("the virtual pen did not play \"" + label + "\" within " + PLAY_TIMEOUT_SECONDS + " s (see " + errors
                    + ")");
        }
    }

    /** Whether the pen has said, by now, that it played what was sent before {@code played label}. */
    boolean hasPlayed(String label) {
        return heard(played.poll(), label);
    }

    /** True for the label's {@code played}, false for nothing heard yet; fails on anything else. */
    private boolean heard(String line, String label) {
        if (line == null) {
            return false;
        }
        if (line.equals(TestRun.ENDED)) {
            fail("the virtual pen ended before it played \"" + label + "\" (see " + errors + ")");
        }
        if (!line.equals("played " + label)) {
            fail("the virtual pen said \"" + line + "\" for \"" + label + "\"");
        }
        return true;
    }

    /** Ends its input: the pen leaves proximity and ends. Killed, by its handle, if it lingers. */
    @Override
    public void stop() throws InterruptedException {
        TestRun.endInput(commands, process, 5);
    }

    @Override
    public String toString() {
        return "the virtual pen (pid " + process.pid() + ")";
    }
}
