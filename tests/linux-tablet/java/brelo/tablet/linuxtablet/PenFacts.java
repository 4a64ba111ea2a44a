package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.util.ArrayList;
import java.util.EnumMap;
import java.util.List;
import java.util.Map;

/**
 * What the reports must show, from what the X server reports for the pen's two devices
 * and what the pen sent. Nothing here comes from the driver.
 */
final class PenFacts {
    /** Orientation is compared to half a degree, in tenths. */
    private static final int ORIENTATION_TOLERANCE = 5;

    private final Map<Tool, DeviceFacts> devices = new EnumMap<>(Tool.class);

    /**
     * The pen as it sent its state: the tool, where it is (the pen's own units), its
     * pressure (0..65535) and its tilt (units of the tilt valuators).
     */
    record PenAt(Tool tool, int x, int y, int pressure, int tiltX, int tiltY) {
        PenAt(Tool tool, int x, int y, int pressure) {
            this(tool, x, y, pressure, 0, 0);
        }

        @Override
        public String toString() {
            return tool + " at " + x + ", " + y + " pressure " + pressure + " tilt " + tiltX + ", " + tiltY;
        }
    }

    /** Reads both devices' facts from the server as they are now. */
    static PenFacts read(PenTabletX server) throws IOException, InterruptedException {
        PenFacts facts = new PenFacts();
        for (Tool tool : Tool.values()) {
            facts.devices.put(tool, server.facts(tool));
        }
        return facts;
    }

    DeviceFacts of(Tool tool) {
        return devices.get(tool);
    }

    /**
     * Whether the tip is down for the pen's pressure: at or above the press mark. The end
     * states of the tests keep well clear of the band below it, where the wacom driver lets
     * a tip that was down stay down.
     */
    boolean tipDown(PenAt pen) {
        DeviceFacts device = of(pen.tool());
        return device.axisPressure(pen.pressure()) >= device.pressMark();
    }

    /** What every report holds, whatever the pen is doing. */
    void assertPlausible(Report report, String when) {
        Tool tool = Tool.ofCursor(report.cursor());
        assertNotNull(tool, when + ": a cursor of the pen (1, the stylus, or 2, the eraser): " + report);
        DeviceFacts device = of(tool);
        int raw = device.rawPressure(report);
        assertAll(when + ": " + report,
                () -> assertEquals(0, report.z(), "z: the tablet has no height axis"),
                () -> assertTrue(report.x() >= 0 && report.x() <= device.x().max() - device.x().min(),
                        "x within the tablet"),
                () -> assertTrue(report.y() >= 0 && report.y() <= device.y().max() - device.y().min(),
                        "y within the tablet"),
                () -> assertTrue(report.span() == device.fullSpan() || report.span() == device.pressSpan(),
                        "the span is the pressure axis's (" + device.fullSpan() + ", tip up) or from the press"
                                + " mark " + device.pressMark() + " (" + device.pressSpan() + ", tip down)"),
                () -> assertTrue(raw >= device.pressure().min() && raw <= device.pressure().max(),
                        "pressure plus its base (" + raw + ") on the pressure axis"),
                () -> assertTrue(report.azimuth() >= 0 && report.azimuth() <= 3599, "azimuth 0..3599"),
                () -> assertTrue(tool == Tool.STYLUS
                                ? report.altitude() > 0 && report.altitude() <= 900
                                : report.altitude() < 0 && report.altitude() >= -900,
                        "altitude above the tablet, negative for the eraser"));
    }

    /** Whether {@code report} shows the pen's state, as {@link #assertShows} checks it. */
    boolean shows(Report report, PenAt pen) {
        return mismatches(report, pen).isEmpty();
    }

    /** {@code report} is the pen's state: tool, place, calibrated pressure and orientation. */
    void assertShows(Report report, PenAt pen, String when) {
        List<String> mismatches = mismatches(report, pen);
        if (!mismatches.isEmpty()) {
            fail(when + ": the pen " + pen + ", reported " + report + ":\n  " + String.join("\n  ", mismatches));
        }
    }

    private List<String> mismatches(Report report, PenAt pen) {
        DeviceFacts device = of(pen.tool());
        boolean down = tipDown(pen);
        int base = down ? device.pressMark() : device.pressure().min();
        int pressure = device.axisPressure(pen.pressure()) - base;
        // The wacom driver's scaling rounds, and it suppresses changes of a unit or two.
        int pressureTolerance = device.fullSpan() / 1024;
        String tip = down ? "tip down: from the press mark " + device.pressMark()
                          : "tip up: from the axis minimum " + device.pressure().min();
        List<String> wrong = new ArrayList<>();
        expect(wrong, report.cursor() == pen.tool().cursor, "cursor " + pen.tool().cursor);
        expect(wrong, report.x() == device.reportX(pen.x()), "x " + device.reportX(pen.x()));
        expect(wrong, report.y() == device.reportY(pen.y()), "y " + device.reportY(pen.y()) + ", growing upward");
        int span = down ? device.pressSpan() : device.fullSpan();
        expect(wrong, report.span() == span, "span " + span + ", " + tip);
        expect(wrong, Math.abs(report.pressure() - pressure) <= pressureTolerance,
                "pressure " + pressure + " ± " + pressureTolerance + ", " + tip);
        // The geometry of a pen: the tilt angles (the valuator over its resolution, in units
        // per radian) lean its axis right by tan(tilt x) and toward the tablet's top by
        // -tan(tilt y), as X's y grows downward. The azimuth is that direction, clockwise
        // from the top; the altitude is the axis's angle above the tablet, negative for the
        // eraser, which points the other way.
        int sign = pen.tool() == Tool.ERASER ? -1 : 1;
        if (pen.tiltX() == 0 && pen.tiltY() == 0) {
            // Upright: altitude 90°, and no direction to lean in, so any azimuth.
            expect(wrong, report.altitude() == sign * 900, "altitude " + sign * 900 + ", upright");
            return wrong;
        }
        double right = Math.tan(pen.tiltX() / (double) device.tiltX().resolution());
        double up = -Math.tan(pen.tiltY() / (double) device.tiltY().resolution());
        double azimuth = Math.toDegrees(Math.atan2(right, up));
        int azimuthTenths = (int) Math.round((azimuth < 0 ? azimuth + 360 : azimuth) * 10);
        int altitudeTenths = sign * (int) Math.round(Math.toDegrees(Math.atan2(1, Math.hypot(right, up))) * 10);
        expect(wrong, Math.abs(report.azimuth() - azimuthTenths) <= ORIENTATION_TOLERANCE,
                "azimuth " + azimuthTenths + " ± " + ORIENTATION_TOLERANCE);
        expect(wrong, Math.abs(report.altitude() - altitudeTenths) <= ORIENTATION_TOLERANCE,
                "altitude " + altitudeTenths + " ± " + ORIENTATION_TOLERANCE);
        return wrong;
    }

    private static void expect(List<String> wrong, boolean holds, String expected) {
        if (!holds) {
            wrong.add("expected " + expected);
        }
    }
}
