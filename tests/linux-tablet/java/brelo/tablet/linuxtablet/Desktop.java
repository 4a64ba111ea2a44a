package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Optional;

/**
 * A desktop with the virtual pen's tablet on it, as a Java program finds it: an X server with
 * the pen's stylus and eraser as X input devices, started and stopped by a script of
 * tests/virtual-pen in a folder of the test's own. Each chain is one subclass, and everything
 * that differs between the chains lives there: the devices' names, how the X server's tip
 * press is known, where the pen is on the screen, where the pen reaches X at all, and how
 * the X server ends. The script leaves {@code env} (NAME='value' lines) in the folder.
 */
abstract sealed class Desktop implements TestRun.Stoppable permits XorgDesktop, XwaylandDesktop {
    /** The test's program that prints the screen's size and a driver's default context. */
    private static final Path X_FACTS = Paths.get(System.getProperty("scribix.xFacts"));

    /** A place on the screen, in pixels from the top left. */
    record ScreenPoint(double x, double y) {
        @Override
        public String toString() {
            return String.format(Locale.ROOT, "(%.2f, %.2f)", x, y);
        }
    }

    /** The X screen's size in pixels. */
    record Screen(int width, int height) {}

    private final Path folder;
    private final Path script;
    private final Map<String, String> env;
    private final Screen screen;
    private boolean running = true;

    Desktop(Path folder, Path script) throws IOException, InterruptedException {
        this.folder = folder;
        this.script = script;
        this.env = readEnv(folder.resolve("env"));
        String printed = Command.run(display(), folder.resolve("x-facts.stderr"), List.of(X_FACTS.toString(), "screen"));
        String[] words = printed.trim().split(" ");
        assertTrue(words.length == 3 && words[0].equals("screen"), "the X screen's size: " + printed);
        this.screen = new Screen(Integer.parseInt(words[1]), Integer.parseInt(words[2]));
    }

    /** Makes the Desktop of a chain that its script has started. */
    interface Opening<T extends Desktop> {
        T open() throws IOException, InterruptedException;
    }

    /**
     * Runs {@code script start folder arguments} and opens the Desktop on what it started.
     * When either fails, stops whatever the script left: it stops its chain when it fails,
     * but not when it is killed for taking too long, nor would anything else once the test
     * has no Desktop to stop.
     */
    static <T extends Desktop> T start(Path script, Path folder, String log, List<String> arguments,
            Opening<T> opening) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of(script.toString(), "start", folder.toString()));
        command.addAll(arguments);
        try {
            Command.run(null, folder.resolve(log), command);
            return opening.open();
        } catch (IOException | AssertionError | RuntimeException failed) {
            try {
                stopChainOf(script, folder, log);
            } catch (IOException | AssertionError | RuntimeException alsoFailed) {
                failed.addSuppressed(alsoFailed);
            }
            throw failed;
        }
    }

    /** Stops the chain that {@code script} started in {@code folder}, by the pids it keeps. */
    static void stopChainOf(Path script, Path folder, String log) throws IOException, InterruptedException {
        Command.run(null, folder.resolve(log), List.of(script.toString(), "stop", folder.toString()));
    }

    /** The desktop ends, as when its user logs out. */
    @Override
    public void stop() throws IOException, InterruptedException {
        if (running) {
            running = false;
            stopChainOf(script, folder, scriptLog());
        }
    }

    /** The start script's log, beside the chain's own logs. */
    abstract String scriptLog();

    /** The X server ends mid-session, as when its user logs out; the rest is stopped afterwards. */
    abstract void endXServer() throws IOException, InterruptedException;

    /**
     * Where each tool's tip goes down on this X server, and so what a span while it is down
     * stands for. May play the pen, and leaves it out of proximity.
     */
    abstract Map<Tool, Press> presses(TestRun run, Map<Tool, DeviceFacts> devices, VirtualPen pen)
            throws IOException, InterruptedException;

    /** Where the X server puts the pen at {@code penX, penY} (the pen's own units) on the screen. */
    abstract ScreenPoint onScreen(DeviceFacts device, int penX, int penY);

    /** A report's x and y: the context's output coordinates, y growing upward. */
    record TabletPoint(int x, int y) {}

    /**
     * The report's exact x and y for the pen there, where the chain fixes them, or empty
     * where only its place on the screen is fixed.
     */
    abstract Optional<TabletPoint> tabletUnits(DeviceFacts device, int penX, int penY);

    /** Whether the pen at {@code penX, penY} reaches X at all. */
    abstract boolean reaches(int penX, int penY);

    /** What the expected values of this chain take for granted about the X server's devices: here, nothing. */
    void assertAxes(DeviceFacts device) {}

    Path folder() {
        return folder;
    }

    Screen screen() {
        return screen;
    }

    String display() {
        return env.get("DISPLAY");
    }

    /** What a program started on this desktop finds in its environment to reach it. */
    Map<String, String> environment() {
        return Map.of("DISPLAY", display());
    }

    Path penDevice() {
        return Paths.get(env.get("PEN_TABLET_DEVICE"));
    }

    /** The X device name of the stylus or the eraser. */
    String deviceName(Tool tool) {
        return env.get(tool == Tool.STYLUS ? "PEN_TABLET_STYLUS" : "PEN_TABLET_ERASER");
    }

    /** A value the start script left in {@code env}. */
    String env(String name) {
        String value = env.get(name);
        assertTrue(value != null, folder.resolve("env") + " has no " + name);
        return value;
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

    /**
     * The default system context of the driver library a JVM loaded (the copy the jar's
     * loader extracted under {@code cache}), asked on this desktop. Its system extents must
     * be the screen's size, as the X server reports it.
     */
    DefaultContext defaultContext(Path cache) throws IOException, InterruptedException {
        Path library = DefaultContext.driverIn(cache);
        String printed = Command.run(display(), folder.resolve("x-facts.stderr"),
                List.of(X_FACTS.toString(), "default-context", library.toString()));
        DefaultContext context = DefaultContext.parse(printed);
        assertEquals(List.of(screen.width(), screen.height()), List.of(context.sysExtX(), context.sysExtY()),
                "the default context's lcSysExtX and lcSysExtY are the X screen's size: " + context);
        return context;
    }

    /** The NAME='value' lines a start script leaves, for a shell to source. */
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
}
