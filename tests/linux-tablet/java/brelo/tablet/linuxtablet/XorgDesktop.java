package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.Rectangle;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.EnumMap;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Xorg with the dummy video driver and the wacom input driver on the virtual pen, started
 * and stopped by tests/virtual-pen/pen-tablet-x: the desktop of an X11 session. It listens
 * on no TCP port and picks a free display itself. The whole screen counts: the pen reaches X
 * wherever it is. One screen of 1024x768, or screens of given sizes joined by Xinerama into
 * one desktop ({@link #heads()}), the tablet over the whole of it. Its logs: xorg.log,
 * xorg.stderr, pen-tablet-x.log.
 */
final class XorgDesktop extends Desktop {
    private static final Path SCRIPT = Paths.get(System.getProperty("scribix.penTabletX"));
    private static final Path EVDEV_ANSWERS = Paths.get(System.getProperty("scribix.evdevAnswers"));
    private static final String LOG = "pen-tablet-x.log";

    private XorgDesktop(Path folder) throws IOException, InterruptedException {
        super(folder, SCRIPT);
    }

    /** Starts the server in {@code folder} and waits until the stylus and the eraser are listed. */
    static XorgDesktop start(Path folder) throws IOException, InterruptedException {
        return start(SCRIPT, folder, LOG, List.of(EVDEV_ANSWERS.toString()), () -> new XorgDesktop(folder));
    }

    /**
     * The same with screens of the given sizes ({@code 1024x768,1280x1024}), left to right,
     * tops aligned, joined by Xinerama.
     */
    static XorgDesktop start(Path folder, String screens) throws IOException, InterruptedException {
        return start(SCRIPT, folder, LOG, List.of(EVDEV_ANSWERS.toString(), screens), () -> new XorgDesktop(folder));
    }

    /** The screens of the desktop (Xinerama's heads), in root pixels, as the start script laid them out. */
    List<Rectangle> heads() {
        List<Rectangle> heads = new ArrayList<>();
        for (String word : env("PEN_TABLET_SCREENS").split(" ")) {
            Matcher head = HEAD.matcher(word);
            assertTrue(head.matches(), "a screen as WxH+X+Y: " + word);
            heads.add(new Rectangle(Integer.parseInt(head.group(3)), Integer.parseInt(head.group(4)),
                    Integer.parseInt(head.group(1)), Integer.parseInt(head.group(2))));
        }
        return heads;
    }

    private static final Pattern HEAD = Pattern.compile("(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)");

    /** Stops an X server that an earlier run left in {@code folder}, by the pid it recorded. */
    static void stopLeftover(Path folder) throws IOException, InterruptedException {
        if (Files.exists(folder.resolve("xorg.pid"))) {
            stopChainOf(SCRIPT, folder, LOG);
        }
    }

    @Override
    String scriptLog() {
        return LOG;
    }

    @Override
    void endXServer() throws IOException, InterruptedException {
        stop();
    }

    /** The wacom driver decides the tip by pressure: where it put it down is measured ({@link TipPress}). */
    @Override
    Map<Tool, Press> presses(TestRun run, Map<Tool, DeviceFacts> devices, VirtualPen pen)
            throws IOException, InterruptedException {
        return new EnumMap<>(TipPress.measure(run, display(), devices, pen));
    }

    /** The X server lays the valuator's range on the screen: (v − min) × width / (max − min + 1). */
    @Override
    ScreenPoint onScreen(DeviceFacts device, int penX, int penY) {
        DeviceFacts.Axis x = device.x();
        DeviceFacts.Axis y = device.y();
        return new ScreenPoint((double) (penX - x.min()) * screen().width() / (x.max() - x.min() + 1),
                (double) (penY - y.min()) * screen().height() / (y.max() - y.min() + 1));
    }

    /** The tablet's own units, from the axis minimum, y flipped: Wintab's y grows upward, X's downward. */
    @Override
    Optional<TabletPoint> tabletUnits(DeviceFacts device, int penX, int penY) {
        return Optional.of(new TabletPoint(penX - device.x().min(), device.y().max() - penY));
    }

    @Override
    boolean reaches(int penX, int penY) {
        return true;
    }

    /** The wacom driver passes the pen's own coordinates on, as its axes are the pen's. */
    @Override
    void assertAxes(DeviceFacts device) {
        assertEquals(List.of(0, DeviceFacts.PEN_MAX_X, 0, DeviceFacts.PEN_MAX_Y),
                List.of(device.x().min(), device.x().max(), device.y().min(), device.y().max()),
                device.name() + ": the X server's x and y ranges are the pen's");
    }

    @Override
    public String toString() {
        return "the X server of " + folder();
    }
}
