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
 * What the X server reports for one of the pen's devices, as xinput prints it: the
 * valuator ranges, the "Wacom Pressure Threshold" property and the button map. The
 * expected values of every test come from these and from what the pen sent.
 *
 * @param pressureThreshold the wacom driver's tip threshold, on its scale of 0..2048
 * @param buttonMap the X button map: physical button n + 1 is logical button buttonMap[n]
 */
record DeviceFacts(String name, Axis x, Axis y, Axis pressure, Axis tiltX, Axis tiltY, int pressureThreshold,
        List<Integer> buttonMap) {

    /** A valuator: its range and resolution (for the wacom driver's tilt: units per radian). */
    record Axis(int min, int max, int resolution) {}

    /** The pen's own units: position 0..24000 × 0..18000, pressure 0..65535. */
    static final int PEN_MAX_PRESSURE = 65535;

    private static final Pattern VALUATOR = Pattern.compile(
            "Label: (.+)\\R\\s*Range: (-?[0-9.]+) - (-?[0-9.]+)\\R\\s*Resolution: (-?[0-9]+) units/m");
    private static final Pattern THRESHOLD = Pattern.compile("Wacom Pressure Threshold \\(\\d+\\):\\s*(-?\\d+)");

    static DeviceFacts parse(String name, String listLong, String listProps, String buttonMap) {
        Map<String, Axis> axes = new HashMap<>();
        Matcher valuator = VALUATOR.matcher(listLong);
        while (valuator.find()) {
            axes.put(valuator.group(1).trim(), new Axis((int) Double.parseDouble(valuator.group(2)),
                    (int) Double.parseDouble(valuator.group(3)), Integer.parseInt(valuator.group(4))));
        }
        for (String label : List.of("Abs X", "Abs Y", "Abs Pressure", "Abs Tilt X", "Abs Tilt Y")) {
            assertNotNull(axes.get(label), name + " has no valuator " + label + ":\n" + listLong);
        }
        Matcher threshold = THRESHOLD.matcher(listProps);
        assertTrue(threshold.find(), name + " has no Wacom Pressure Threshold:\n" + listProps);
        List<Integer> map = Arrays.stream(buttonMap.trim().split("\\s+")).map(Integer::valueOf).toList();
        return new DeviceFacts(name, axes.get("Abs X"), axes.get("Abs Y"), axes.get("Abs Pressure"),
                axes.get("Abs Tilt X"), axes.get("Abs Tilt Y"), Integer.parseInt(threshold.group(1)), map);
    }

    /**
     * Where the tip goes down: the wacom driver compares the pressure with its threshold on
     * a scale of 0..2048 over the pressure axis (26 of 2048 on 0..65536 is 832).
     */
    int pressMark() {
        return pressure.min + pressureThreshold * (pressure.max - pressure.min) / 2048;
    }

    /** The span of a report while the tip is up: pressure counts from the axis minimum. */
    int fullSpan() {
        return pressure.max - pressure.min;
    }

    /** The span of a report while the tip is down: pressure counts from the press mark. */
    int pressSpan() {
        return pressure.max - pressMark();
    }

    /** The pen's pressure on the X axis: the wacom driver scales its 0..65535 onto the axis. */
    int axisPressure(int penPressure) {
        return pressure.min + (int) ((long) penPressure * (pressure.max - pressure.min) / PEN_MAX_PRESSURE);
    }

    /** Element 0 for the pen at {@code penX}: the tablet's x from the axis minimum. */
    int reportX(int penX) {
        return penX - x.min;
    }

    /** Element 1 for the pen at {@code penY}: Wintab's y grows upward, X's downward. */
    int reportY(int penY) {
        return y.max - penY;
    }

    /** The raw pressure a report stands for: element 3 over the base that goes with its span. */
    int rawPressure(Report report) {
        return report.pressure() + pressure.max - report.span();
    }
}
