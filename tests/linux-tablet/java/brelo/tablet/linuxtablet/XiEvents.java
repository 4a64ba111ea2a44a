package brelo.tablet.linuxtablet;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * {@code xinput test-xi2 --root} on a display: the XInput 2 events of every device as the X
 * server sends them, as xinput prints them (it flushes each one), into {@code <name>.txt}
 * of the test's folder, its standard error into {@code <name>.stderr}. Stopped by its own
 * process handle.
 */
final class XiEvents implements TestRun.Stoppable {
    /**
     * A raw event (RawMotion, RawButtonPress, ...) of the device {@code source}: the button
     * for a button event, and the valuators it carries, by number, unscaled.
     */
    record RawEvent(String type, int source, int detail, Map<Integer, Double> valuators) {}

    private static final Pattern EVENT = Pattern.compile("(?m)^EVENT type \\d+ \\((\\w+)\\)$");
    /** {@code device: <master or slave> (<the device it came from>)} */
    private static final Pattern DEVICE = Pattern.compile("(?m)^\\s+device: \\d+ \\((\\d+)\\)$");
    private static final Pattern DETAIL = Pattern.compile("(?m)^\\s+detail: (\\d+)$");
    /** A raw event's valuator: {@code <number>: <value> (<raw value>)}. */
    private static final Pattern RAW_VALUATOR =
            Pattern.compile("(?m)^\\s+(\\d+): -?[0-9.]+ \\((-?[0-9.]+)\\)$");

    private final Process process;
    private final Path file;

    private XiEvents(Process process, Path file) {
        this.process = process;
        this.file = file;
    }

    static XiEvents start(String display, Path folder, String name) throws IOException {
        Path file = folder.resolve(name + ".txt");
        ProcessBuilder builder = new ProcessBuilder("xinput", "test-xi2", "--root")
                .redirectOutput(file.toFile())
                .redirectError(folder.resolve(name + ".stderr").toFile());
        builder.environment().put("DISPLAY", display);
        return new XiEvents(builder.start(), file);
    }

    /** Where the events go. */
    Path file() {
        return file;
    }

    /**
     * The raw events printed so far, oldest first. Only whole ones: while xinput runs, the
     * last event printed may be cut short, so it counts once another follows it.
     */
    List<RawEvent> rawEvents() throws IOException {
        boolean ended = !process.isAlive();
        String text;
        try {
            text = Files.readString(file, StandardCharsets.UTF_8);
        } catch (NoSuchFileException notYet) {
            return List.of();
        }
        return parse(text, ended);
    }

    static List<RawEvent> parse(String text, boolean whole) {
        List<RawEvent> events = new ArrayList<>();
        Matcher event = EVENT.matcher(text);
        if (!event.find()) {
            return events;
        }
        for (boolean more = true; more; ) {
            String type = event.group(1);
            int start = event.end();
            more = event.find();
            if (!more && !whole) {
                break;
            }
            if (type.startsWith("Raw")) {
                events.add(parseRaw(type, text.substring(start, more ? event.start() : text.length())));
            }
        }
        return events;
    }

    private static RawEvent parseRaw(String type, String body) {
        Matcher device = DEVICE.matcher(body);
        Matcher detail = DETAIL.matcher(body);
        if (!device.find() || !detail.find()) {
            throw new IllegalArgumentException("a " + type + " without its device or detail:" + body);
        }
        Map<Integer, Double> valuators = new HashMap<>();
        Matcher valuator = RAW_VALUATOR.matcher(body);
        while (valuator.find()) {
            valuators.put(Integer.valueOf(valuator.group(1)), Double.valueOf(valuator.group(2)));
        }
        return new RawEvent(type, Integer.parseInt(device.group(1)), Integer.parseInt(detail.group(1)), valuators);
    }

    @Override
    public void stop() throws InterruptedException {
        TestRun.terminate(process);
    }

    @Override
    public String toString() {
        return "xinput test-xi2 (pid " + process.pid() + ") into " + file;
    }
}
