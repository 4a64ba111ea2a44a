package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import brelo.tablet.linuxtablet.Desktop.ScreenPoint;
import java.io.IOException;
import java.util.ArrayList;
import java.util.EnumMap;
import java.util.List;
import java.util.Map;

/**
 * What the reports must show, from what the X server reports for the pen's two devices,
 * where it puts each tool's tip down, where it puts the pen on the screen, and what the pen
 * sent; and the driver's default context, through which a program puts a report on the
 * screen. Nothing else here comes from the driver.
 */
final class PenFacts {
    /** Orientation is compared to half a degree, in tenths. */
    private static final int ORIENTATION_TOLERANCE = 5;
    /** A report maps to the screen through the default context within a pixel of the pen. */
    private static final double SCREEN_TOLERANCE = 1.0;

    private final Desktop desktop;
    private final Map<Tool, DeviceFacts> devices;
    private final Map<Tool, Press> presses;
    private final DefaultContext context;

    private PenFacts(Measured measured, DefaultContext context) {
        this.desktop = measured.desktop;
        this.devices = measured.devices;
        this.presses = measured.presses;
        this.context = context;
    }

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

    /** What the X server reports for the pen's devices and where it puts each tip down: all but the context. */
    record Measured(Desktop desktop, Map<Tool, DeviceFacts> devices, Map<Tool, Press> presses) {
        /** With the driver's default context, through which the reports go on the screen. */
        PenFacts with(DefaultContext context) {
            return new PenFacts(this, context);
        }
    }

    /**
     * Reads both devices' facts from the server as they are now, and where it puts each
     * tool's tip down (which may play the pen; it is out of proximity afterwards).
     */
    static Measured measure(TestRun run, Desktop desktop, VirtualPen pen) throws IOException, InterruptedException {
        Map<Tool, DeviceFacts> devices = new EnumMap<>(Tool.class);
        for (Tool tool : Tool.values()) {
            DeviceFacts device = desktop.facts(tool);
            // The leaning states of the tests are worked out for the X server's 57 tilt units per radian.
            assertEquals(List.of(57, 57), List.of(device.tiltX().resolution(), device.tiltY().resolution()),
                    device.name() + ": the X server's tilt resolutions");
            desktop.assertAxes(device);
            devices.put(tool, device);
        }
        return new Measured(desktop, devices, desktop.presses(run, devices, pen));
    }

    DeviceFacts of(Tool tool) {
        return devices.get(tool);
    }

    /** Whether {@code span} may be the tool's, whatever the pen does. */
    boolean admitsSpan(Tool tool, int span) {
        return presses.get(tool).admits(of(tool), span);
    }

    /** What {@link #admitsSpan} asks, for a failure's message. */
    String spansAdmitted(Tool tool) {
        return presses.get(tool).admitted(of(tool));
    }

    /** Whether {@code span} is the tool's span for the pen pressing {@code penPressure}. */
    boolean spanShows(Tool tool, int penPressure, int span) {
        DeviceFacts device = of(tool);
        return presses.get(tool).shows(device, device.axisPressure(penPressure), span);
    }

    /** What a span for the pen pressing {@code penPressure} must agree with, for a failure's message. */
    String spanRule(Tool tool, int penPressure) {
        DeviceFacts device = of(tool);
        return presses.get(tool).rule(device, device.axisPressure(penPressure));
    }

    /** Where the report puts the pen on the screen, through the driver's default context. */
    ScreenPoint onScreen(Report report) {
        return context.toScreen(report.x(), report.y());
    }

    /** What every report holds, whatever the pen is doing. */
    void assertPlausible(Report report, String when) {
        Tool tool = Tool.ofCursor(report.cursor());
        assertNotNull(tool, when + ": a cursor of the pen (1, the stylus, or 2, the eraser): " + report);
        DeviceFacts device = of(tool);
        int raw = device.rawPressure(report);
        assertAll(when + ": " + report,
                () -> assertEquals(0, report.z(), "z: the tablet has no height axis"),
                () -> assertTrue(report.x() >= 0 && report.x() < context.outExtX(),
                        "x within the default context's output (" + context + ")"),
                () -> assertTrue(report.y() >= 0 && report.y() < context.outExtY(),
                        "y within the default context's output (" + context + ")"),
                () -> assertTrue(admitsSpan(tool, report.span()), "the span is " + spansAdmitted(tool)),
                () -> assertTrue(raw >= device.pressure().min() && raw <= device.pressure().max(),
                        "pressure plus its base (" + raw + ") on the pressure axis"),
                () -> assertTrue(report.azimuth() >= 0 && report.azimuth() <= 3599, "azimuth 0..3599"),
                () -> assertTrue(tool == Tool.STYLUS
                                ? report.altitude() > 0 && report.altitude() <= 900
                                : report.altitude() < 0 && report.altitude() >= -900,
                        "altitude above the tablet, negative for the eraser"));
    }

    /** Whether the pen at this place reaches the X server at all. */
    boolean reaches(PenAt pen) {
        return desktop.reaches(pen.x(), pen.y());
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
        // Through the default context, the report lies where the X server puts the pen.
        ScreenPoint expected = desktop.onScreen(device, pen.x(), pen.y());
        ScreenPoint reported = onScreen(report);
        expect(wrong, Math.abs(reported.x() - expected.x()) <= SCREEN_TOLERANCE
                        && Math.abs(reported.y() - expected.y()) <= SCREEN_TOLERANCE,
                "on the screen at " + expected + " within a pixel, through the default context (" + context
                        + "): the report is at " + reported);
        desktop.tabletUnits(device, pen.x(), pen.y()).ifPresent(units -> {
            expect(wrong, report.x() == units.x(), "x " + units.x());
            expect(wrong, report.y() == units.y(), "y " + units.y() + ", growing upward");
        });
        expect(wrong, spanShows(pen.tool(), pen.pressure(), report.span()), spanRule(pen.tool(), pen.pressure()));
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
