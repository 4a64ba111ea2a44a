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
 * What the reports must show, from what the X server reports for the pen's two devices,
 * where it put each tool's tip down, and what the pen sent. Nothing here comes from the
 * driver.
 */
final class PenFacts {
    /** Orientation is compared to half a degree, in tenths. */
    private static final int ORIENTATION_TOLERANCE = 5;

    private final Map<Tool, DeviceFacts> devices = new EnumMap<>(Tool.class);
    private final Map<Tool, TipPress> tipPresses = new EnumMap<>(Tool.class);

    /**
     * The pen as it sent its state: the tool, where it is (the pen's own units), its
     * pressure (0..65535), and how it leans: null when upright, else the azimuth and
     * altitude it must be reported with.
     */
    record PenAt(Tool tool, int x, int y, int pressure, Leaning leaning) {
        PenAt(Tool tool, int x, int y, int pressure) {
            this(tool, x, y, pressure, null);
        }

        /** The same, leaning: the azimuth and the altitude (tenths of a degree) it must show. */
        PenAt leaning(int azimuth, int altitude) {
            return new PenAt(tool, x, y, pressure, new Leaning(azimuth, altitude));
        }

        @Override
        public String toString() {
            return tool + " at " + x + ", " + y + " pressure " + pressure
                    + (leaning == null ? " upright" : " azimuth " + leaning.azimuth + " altitude " + leaning.altitude);
        }
    }

    /** An orientation, in tenths of a degree, as the pen must be reported. */
    record Leaning(int azimuth, int altitude) {}

    /**
     * Reads both devices' facts from the server as they are now, and where the X server puts
     * each tool's tip down (the pen presses with each; it is out of proximity afterwards).
     */
    static PenFacts read(TestRun run, PenTabletX server, VirtualPen pen) throws IOException, InterruptedException {
        PenFacts facts = new PenFacts();
        for (Tool tool : Tool.values()) {
            facts.devices.put(tool, server.facts(tool));
        }
        facts.tipPresses.putAll(TipPress.measure(run, server, facts.devices, pen));
        return facts;
    }

    DeviceFacts of(Tool tool) {
        return devices.get(tool);
    }

    /**
     * Whether the tip is down for the pen's pressure: at or above where the X server put it
     * down. The end states of the tests keep well clear of the band below it, where the wacom
     * driver lets a tip that was down stay down.
     */
    boolean tipDown(PenAt pen) {
        return of(pen.tool()).axisPressure(pen.pressure()) >= tipPresses.get(pen.tool()).at();
    }

    /** Whether {@code span} is the tool's span while its tip is down: from where the X server put it down. */
    boolean spanFromPress(Tool tool, int span) {
        DeviceFacts device = of(tool);
        return tipPresses.get(tool).admits(device.pressMarkOf(span), device.pressureStep());
    }

    /** What a span from the press mark must agree with, for a failure's message. */
    String pressSpanRule(Tool tool) {
        DeviceFacts device = of(tool);
        return "from a press mark within " + device.pressureStep() + " of " + tipPresses.get(tool);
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
                () -> assertTrue(report.span() == device.fullSpan() || spanFromPress(tool, report.span()),
                        "the span is the pressure axis's (" + device.fullSpan() + ", tip up) or "
                                + pressSpanRule(tool) + " (tip down)"),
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
        List<String> wrong = new ArrayList<>();
        expect(wrong, report.cursor() == pen.tool().cursor, "cursor " + pen.tool().cursor);
        expect(wrong, report.x() == device.reportX(pen.x()), "x " + device.reportX(pen.x()));
        expect(wrong, report.y() == device.reportY(pen.y()), "y " + device.reportY(pen.y()) + ", growing upward");
        if (tipDown(pen)) {
            expect(wrong, spanFromPress(pen.tool(), report.span()), "tip down: the span " + pressSpanRule(pen.tool()));
        } else {
            expect(wrong, report.span() == device.fullSpan(),
                    "tip up: the span " + device.fullSpan() + ", from the axis minimum " + device.pressure().min());
        }
        // Element 3 over the base its span stands for is the pressure the pen pressed, on the
        // X axis. The wacom driver's scaling rounds, and it suppresses changes of a unit or two.
        int pressed = device.axisPressure(pen.pressure());
        int pressureTolerance = device.fullSpan() / 1024;
        expect(wrong, Math.abs(device.rawPressure(report) - pressed) <= pressureTolerance,
                "pressure plus its base " + pressed + " ± " + pressureTolerance + " (it is "
                        + device.rawPressure(report) + ")");
        int sign = pen.tool() == Tool.ERASER ? -1 : 1;
        if (pen.leaning() == null) {
            // Upright: altitude 90°, and no direction to lean in, so any azimuth.
            expect(wrong, report.altitude() == sign * 900, "altitude " + sign * 900 + ", upright");
        } else {
            expect(wrong, Math.abs(report.azimuth() - pen.leaning().azimuth()) <= ORIENTATION_TOLERANCE,
                    "azimuth " + pen.leaning().azimuth() + " ± " + ORIENTATION_TOLERANCE);
            expect(wrong, Math.abs(report.altitude() - pen.leaning().altitude()) <= ORIENTATION_TOLERANCE,
                    "altitude " + pen.leaning().altitude() + " ± " + ORIENTATION_TOLERANCE);
        }
        return wrong;
    }

    private static void expect(List<String> wrong, boolean holds, String expected) {
        if (!holds) {
            wrong.add("expected " + expected);
        }
    }
}
