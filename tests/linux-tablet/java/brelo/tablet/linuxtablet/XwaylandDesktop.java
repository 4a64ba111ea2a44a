package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.EnumMap;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/**
 * A Wayland desktop as GNOME and KDE run it, where Java programs are X clients of a rootless
 * Xwayland: tests/virtual-pen/pen-tablet-xwayland starts our own small compositor
 * (wayland-pen) on the virtual pen, the Xwayland it manages, and one X window. The pen
 * reaches X only while it is over that window, so every place a test plays must lie on it:
 * it covers the screen but for a border of 32 pixels. Its logs:
 * wayland-pen.log (every tablet event the compositor sent), xwayland.log,
 * pen-tablet-xwayland.log.
 */
final class XwaylandDesktop extends Desktop {
    private static final Path SCRIPT = Paths.get(System.getProperty("scribix.penTabletXwayland", ""));
    private static final Path WAYLAND_PEN = Paths.get(System.getProperty("scribix.waylandPen", ""));
    private static final String LOG = "pen-tablet-xwayland.log";
    /** The window leaves this many pixels of the compositor's 1024 × 768 output free on every side. */
    private static final int BORDER = 32;
    private static final String WINDOW = (1024 - 2 * BORDER) + "x" + (768 - 2 * BORDER) + "+" + BORDER + "+" + BORDER;
    /** Far beyond the slowest end seen on a loaded machine: only a hang takes this long. */
    private static final long END_TIMEOUT_SECONDS = 60;

    private final int windowX;
    private final int windowY;
    private final int windowWidth;
    private final int windowHeight;

    private XwaylandDesktop(Path folder) throws IOException, InterruptedException {
        super(folder, SCRIPT);
        windowX = Integer.parseInt(env("PEN_WINDOW_X"));
        windowY = Integer.parseInt(env("PEN_WINDOW_Y"));
        windowWidth = Integer.parseInt(env("PEN_WINDOW_WIDTH"));
        windowHeight = Integer.parseInt(env("PEN_WINDOW_HEIGHT"));
    }

    /** Whether this build has the chain: wayland-pen needs Xwayland's and Wayland's packages. */
    static boolean built() {
        return System.getProperty("scribix.waylandPen") != null && Files.isExecutable(WAYLAND_PEN);
    }

    /** Starts the chain in {@code folder} and waits until the stylus, the eraser and the puck are listed. */
    static XwaylandDesktop start(Path folder) throws IOException, InterruptedException {
        return start(SCRIPT, folder, LOG, List.of(WAYLAND_PEN.toString(), WINDOW), () -> new XwaylandDesktop(folder));
    }

    /** Stops a chain that an earlier run left in {@code folder}, by the pids it recorded. */
    static void stopLeftover(Path folder) throws IOException, InterruptedException {
        if (built() && Files.exists(folder.resolve("wayland-pen.pid"))) {
            stopChainOf(SCRIPT, folder, LOG);
        }
    }

    @Override
    String scriptLog() {
        return LOG;
    }

    /** A program on a Wayland desktop has both. */
    @Override
    Map<String, String> environment() {
        return Map.of("DISPLAY", display(), "WAYLAND_DISPLAY", env("WAYLAND_DISPLAY"));
    }

    /**
     * Xwayland ends by its pid, which the compositor that started it recorded (and only if it
     * is still that compositor's child); the compositor follows it.
     */
    @Override
    void endXServer() throws IOException, InterruptedException {
        long compositor = Long.parseLong(env("WAYLAND_PEN_PID"));
        ProcessHandle xwayland = ProcessHandle.of(Long.parseLong(env("XWAYLAND_PID")))
                .filter(process -> process.parent().map(ProcessHandle::pid).orElse(-1L) == compositor)
                .orElseThrow(() -> new AssertionError("Xwayland " + env("XWAYLAND_PID") + " of wayland-pen "
                        + compositor + " is not running (see " + folder().resolve("xwayland.log") + ")"));
        xwayland.destroy();
        try {
            xwayland.onExit().get(END_TIMEOUT_SECONDS, TimeUnit.SECONDS);
        } catch (TimeoutException lingers) {
            xwayland.destroyForcibly();
            fail("Xwayland " + xwayland.pid() + " did not end on SIGTERM within " + END_TIMEOUT_SECONDS + " s");
        } catch (ExecutionException cannotHappen) {
            throw new IllegalStateException(cannotHappen);
        }
    }

    /**
     * The compositor puts the tip down (at its own threshold; the pen's {@code touch}), not
     * the pressure as X sees it: the pressure counts from the axis minimum, tip up or down.
     */
    @Override
    Map<Tool, Press> presses(TestRun run, Map<Tool, DeviceFacts> devices, VirtualPen pen) {
        Map<Tool, Press> presses = new EnumMap<>(Tool.class);
        devices.forEach((tool, device) -> presses.put(tool, new Press.FromAxisMinimum(device.pressure().min())));
        return presses;
    }

    /**
     * The compositor lays the whole tablet on the whole output (pixel = units × output size /
     * the tablet's maximum), and in rootless mode X's root coordinates are the output's: a
     * window's origin plus the place on its surface.
     */
    @Override
    ScreenPoint onScreen(DeviceFacts device, int penX, int penY) {
        return onScreen(penX, penY);
    }

    private ScreenPoint onScreen(int penX, int penY) {
        return new ScreenPoint((double) penX * screen().width() / DeviceFacts.PEN_MAX_X,
                (double) penY * screen().height() / DeviceFacts.PEN_MAX_Y);
    }

    /** The driver may take X's processed valuators or describe the context in pixels: only the screen is fixed. */
    @Override
    Optional<TabletPoint> tabletUnits(DeviceFacts device, int penX, int penY) {
        return Optional.empty();
    }

    /** Over the window (its inside, in root pixels, as X has it), and nowhere else. */
    @Override
    boolean reaches(int penX, int penY) {
        ScreenPoint point = onScreen(penX, penY);
        return point.x() >= windowX && point.x() < windowX + windowWidth
                && point.y() >= windowY && point.y() < windowY + windowHeight;
    }

    @Override
    public String toString() {
        return "the Xwayland chain of " + folder();
    }
}
