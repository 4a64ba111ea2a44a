package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * What the X server reports for one of the pen's devices, as xinput prints it: its id, the
 * valuators (number, range, resolution) and the button map. The expected values of every
 * test come from these, from where the X server puts the tip down (Press), from where it
 * puts the pen on the screen (Desktop) and from what the pen sent.
 *
 * @param buttonMap the X button map: physical button n + 1 is logical button buttonMap[n]
 */
record DeviceFacts(String name, int id, Axis x, Axis y, Axis pressure, Axis tiltX, Axis tiltY,
        List<Integer> buttonMap) {

    /** A valuator: its number, range and resolution (for the wacom driver's tilt: units per radian). */
    record Axis(int number, int min, int max, int resolution) {}

    /** The pen's own units: position 0..24000 × 0..18000, pressure 0..65535. */
    static final int PEN_MAX_X = 24000;
    static final int PEN_MAX_Y = 18000;
    static final int PEN_MAX_PRESSURE = 65535;

    /** The first line of {@code xinput list --long <name>}: {@code <name> id=<id> [...]}. */
    private static final Pattern ID = Pattern.compile("\\tid=(\\d+)\\t");
    private static final Pattern VALUATOR = Pattern.compile("Detail for Valuator (\\d+):\\R\\s*Label: (.+)\\R"
            + "\\s*Range: (-?[0-9.]+) - (-?[0-9.]+)\\R\\s*Resolution: (-?[0-9]+) units/m");

    static DeviceFacts parse(String name, String listLong, String buttonMap) {
        Matcher id = ID.matcher(listLong);
        assertTrue(id.find(), name + " has no id:\n" + listLong);
        Map<String, Axis> axes = new HashMap<>();
        Matcher valuator = VALUATOR.matcher(listLong);
        while (valuator.find()) {
            axes.put(valuator.group(2).trim(), new Axis(Integer.parseInt(valuator.group(1)),
                    (int) Double.parseDouble(valuator.group(3)), (int) Double.parseDouble(valuator.group(4)),
                    Integer.parseInt(valuator.group(5))));
        }
        for (String label : List.of("Abs X", "Abs Y", "Abs Pressure", "Abs Tilt X", "Abs Tilt Y")) {
            assertNotNull(axes.get(label), name + " has no valuator " + label + ":\n" + listLong);
        }
        List<Integer> map = Arrays.stream(buttonMap.trim().split("\\s+")).map(Integer::valueOf).toList();
        return new DeviceFacts(name, Integer.parseInt(id.group(1)), axes.get("Abs X"), axes.get("Abs Y"),
                axes.get("Abs Pressure"), axes.get("Abs Tilt X"), axes.get("Abs Tilt Y"), map);
    }

    /** The span of a report while the tip is up: pressure counts from the axis minimum. */
    int fullSpan() {
        return pressure.max - pressure.min;
    }

    /** The press mark a span stands for while the tip is down: the span is the axis maximum minus it. */
    int pressMarkOf(int span) {
        return pressure.max - span;
    }

    /** One of the wacom driver's 2048 pressure steps, on this axis. */
    int pressureStep() {
        return fullSpan() / 2048;
    }

    /** The pen's pressure on the X axis: the wacom driver scales its 0..65535 onto the axis. */
    int axisPressure(int penPressure) {
        return pressure.min + (int) ((long) penPressure * (pressure.max - pressure.min) / PEN_MAX_PRESSURE);
    }

    /** The raw pressure a report stands for: element 3 over the base that goes with its span. */
    int rawPressure(Report report) {
        return report.pressure() + pressure.max - report.span();
    }
}
