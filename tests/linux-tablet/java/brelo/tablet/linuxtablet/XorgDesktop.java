package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * An X server with the virtual pen's tablet on it: Xorg with the dummy video driver and the
 * wacom input driver, started and stopped by tests/virtual-pen/pen-tablet-x in a folder of
 * the test's own. It listens on no TCP port and picks a free display itself.
 */
final class PenTabletX implements TestRun.Stoppable {
    private static final Path SCRIPT = Paths.get(System.getProperty("scribix.penTabletX"));
    private static final Path EVDEV_ANSWERS = Paths.get(System.getProperty("scribix.evdevAnswers"));

    private final Path folder;
    private final Map<String, String> env;
    private boolean running = true;

    private PenTabletX(Path folder, Map<String, String> env) {
        this.folder = folder;
        this.env = env;
    }

    /** Starts the server in {@code folder} and waits until the stylus and the eraser are listed. */
    static PenTabletX start(Path folder) throws IOException, InterruptedException {
        try {
            Command.run(null, folder.resolve("pen-tablet-x.log"),
                    List.of(SCRIPT.toString(), "start", folder.toString(), EVDEV_ANSWERS.toString()));
            return new PenTabletX(folder, readEnv(folder.resolve("env")));
        } catch (IOException | AssertionError | RuntimeException failed) {
            // The script stops its server when it fails, but not when it is killed for taking
            // too long; nor would anything else once this test has no PenTabletX to stop.
            try {
                stopServerOf(folder);
            } catch (IOException | AssertionError | RuntimeException alsoFailed) {
                failed.addSuppressed(alsoFailed);
            }
            throw failed;
        }
    }

    /** Stops the X server that pen-tablet-x started in {@code folder}, by its pid. */
    static void stopServerOf(Path folder) throws IOException, InterruptedException {
        Command.run(null, folder.resolve("pen-tablet-x.log"), List.of(SCRIPT.toString(), "stop", folder.toString()));
    }

    /** The X server ends, as when its user logs out. */
    @Override
    public void stop() throws IOException, InterruptedException {
        if (running) {
            running = false;
            stopServerOf(folder);
        }
    }

    String display() {
        return env.get("DISPLAY");
    }

    Path penDevice() {
        return Paths.get(env.get("PEN_TABLET_DEVICE"));
    }

    /** The X device name of the stylus or the eraser. */
    String deviceName(Tool tool) {
        return env.get(tool == Tool.STYLUS ? "PEN_TABLET_STYLUS" : "PEN_TABLET_ERASER");
    }

    /** Runs {@code xinput arguments} on this server; returns what it printed. */
    String xinput(String... arguments) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of("xinput"));
        command.addAll(List.of(arguments));
        return Command.run(display(), folder.resolve("xinput.stderr"), command);
    }

    /** What the X server reports for the tool's device now. */
    DeviceFacts facts(Tool tool) throws IOException, InterruptedException {
        String name = deviceName(tool);
        return DeviceFacts.parse(name, xinput("list", "--long", name), xinput("get-button-map", name));
    }

    /** The NAME='value' lines pen-tablet-x leaves, for a shell to source. */
    private static Map<String, String> readEnv(Path file) throws IOException {
        Map<String, String> values = new HashMap<>();
        for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
            int equals = line.indexOf('=');
            if (equals > 0) {
                String value = line.substring(equals + 1);
                if (value.length() >= 2 && value.startsWith("'") && value.endsWith("'")) {
                    value = value.substring(1, value.length() - 1);
                }
                values.put(line.substring(0, equals), value);
            }
        }
        for (String name : List.of("DISPLAY", "PEN_TABLET_DEVICE", "PEN_TABLET_STYLUS", "PEN_TABLET_ERASER")) {
            assertTrue(values.containsKey(name), file + " has no " + name);
        }
        return values;
    }

    @Override
    public String toString() {
        return "the X server of " + folder;
    }
}
