package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import brelo.tablet.linuxtablet.XiEvents.RawEvent;
import java.io.IOException;
import java.util.EnumMap;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.TimeUnit;

/**
 * Where the wacom driver put a tool's tip down, as the X server reports it: while the pen
 * pressed with a slow ramp, the raw pressure valuator of the tool's RawButtonPress of
 * button 1 ({@code at}), and of the tool's raw event just before it ({@code before}). The
 * tip went down between the two.
 */
record TipPress(int before, int at) implements Press {
    /** The ramp: from no pressure, 32 of the pen's units a frame (about 32 on the X axis). */
    private static final int RAMP_TOP = 2048;
    private static final int RAMP_FRAMES = 64;
    /** Far beyond the slowest wait seen on a loaded machine: only a hang takes this long. */
    private static final long WAIT_MILLIS = 60_000;
    private static final long POLL_MILLIS = 20;

    /**
     * Whether {@code pressMark}, on the pressure axis, is where this press says the tip goes
     * down (it is, with the tip down, the axis maximum minus the span). The tip went down in {@code before..at}, within the ramp's step, and the wacom
     * driver's own pressure steps are 2048 over the axis ({@code step}: 32 on its axis of
     * 0..65536); it puts the tip down a little above 32 × its threshold, within one such
     * step. So a press mark agrees when it lies less than one step outside
     * {@code before..at}. Measured here: on a ramp of 4 a frame the tip went down at 852
     * after 848, on this ramp of 32 at 864 after 832, and 32 × the default threshold of 26
     * is 832.
     */
    boolean admitsPressMark(int pressMark, int step) {
        return pressMark > before - step && pressMark < at + step;
    }

    /** The tip is down at or above where the X server put it down. */
    private boolean down(int axisPressure) {
        return axisPressure >= at;
    }

    @Override
    public boolean admits(DeviceFacts device, int span) {
        return span == device.fullSpan() || admitsPressMark(device.pressMarkOf(span), device.pressureStep());
    }

    @Override
    public String admitted(DeviceFacts device) {
        return "the pressure axis's span " + device.fullSpan() + " (tip up) or one from a press mark within "
                + device.pressureStep() + " of " + this + " (tip down)";
    }

    /**
     * The end states of the tests keep well clear of the band below the press, where the
     * wacom driver lets a tip that was down stay down.
     */
    @Override
    public boolean shows(DeviceFacts device, int axisPressure, int span) {
        return down(axisPressure)
                ? admitsPressMark(device.pressMarkOf(span), device.pressureStep())
                : span == device.fullSpan();
    }

    @Override
    public String rule(DeviceFacts device, int axisPressure) {
        return down(axisPressure)
                ? "tip down: the span from a press mark within " + device.pressureStep() + " of " + this
                : "tip up: the span " + device.fullSpan() + ", from the axis minimum " + device.pressure().min();
    }

    @Override
    public String toString() {
        return "the X server's tip press, at " + at + " after " + before;
    }

    /**
     * Plays the ramp with each tool in turn, with {@code xinput test-xi2} watching (its
     * events in tip-press-events.txt), and leaves the pen out of proximity.
     */
    static Map<Tool, TipPress> measure(TestRun run, String display, Map<Tool, DeviceFacts> devices,
            VirtualPen pen) throws IOException, InterruptedException {
        XiEvents events = run.stopAfterwards(XiEvents.start(display, run.folder(), "tip-press-events"));
        try {
            awaitListening(events, devices.get(Tool.STYLUS), pen);
            Map<Tool, TipPress> presses = new EnumMap<>(Tool.class);
            for (Tool tool : Tool.values()) {
                String label = "the " + tool.penName + "'s tip press";
                pen.play(label, "tool " + tool.penName, "move 12000 9000", "touch down",
                        "pressure " + RAMP_TOP + " " + RAMP_FRAMES, "leave");
                presses.put(tool, await(events, devices.get(tool), label));
            }
            return presses;
        } finally {
            events.stop();
        }
    }

    /** xinput selects its events a moment after it starts: the stylus hovers until xinput shows it. */
    private static void awaitListening(XiEvents events, DeviceFacts stylus, VirtualPen pen)
            throws IOException, InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(WAIT_MILLIS);
        for (int i = 0; events.rawEvents().stream().noneMatch(event -> event.source() == stylus.id()); i++) {
            if (System.nanoTime() > deadline) {
                fail("xinput test-xi2 showed no raw event of " + stylus.name() + " within " + WAIT_MILLIS + " ms (see "
                        + events.file() + ")");
            }
            pen.play("hovering until xinput shows it, " + i, "tool pen", "move " + (11000 + 1000 * (i % 2)) + " 9000");
            Thread.sleep(POLL_MILLIS);
        }
    }

    private static TipPress await(XiEvents events, DeviceFacts device, String label)
            throws IOException, InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(WAIT_MILLIS);
        while (true) {
            Optional<TipPress> press = find(events.rawEvents(), device, events);
            if (press.isPresent()) {
                // The band of admitsPressMark() is as wide as the ramp's step as the X server saw it.
                assertTrue(press.get().at - press.get().before <= 2 * RAMP_TOP / RAMP_FRAMES,
                        label + ": the ramp reached the X server step by step: " + press.get() + " (see "
                                + events.file() + ")");
                return press.get();
            }
            if (System.nanoTime() > deadline) {
                fail(label + ": " + device.name() + " had no RawButtonPress of button 1 within " + WAIT_MILLIS
                        + " ms (see " + events.file() + ")");
            }
            Thread.sleep(POLL_MILLIS);
        }
    }

    /**
     * The device's first press of button 1, and the pressure of the frame before it: X sends
     * a frame's RawMotion before its RawButtonPress, both with the frame's pressure.
     */
    private static Optional<TipPress> find(List<RawEvent> raw, DeviceFacts device, XiEvents events) {
        Integer pressure = device.pressure().number();
        Double current = null;
        Double previous = null;
        for (RawEvent event : raw) {
            if (event.source() != device.id()) {
                continue;
            }
            Double value = event.valuators().get(pressure);
            if (event.type().equals("RawButtonPress") && event.detail() == 1) {
                Double before = value != null && value.equals(current) ? previous : current;
                if (before == null || value == null) {
                    fail(device.name() + "'s RawButtonPress of button 1 has no pressure, or no other pressure before"
                            + " it (see " + events.file() + ")");
                }
                return Optional.of(new TipPress((int) Math.round(before), (int) Math.round(value)));
            }
            if (value != null && !value.equals(current)) {
                previous = current;
                current = value;
            }
        }
        return Optional.empty();
    }
}
