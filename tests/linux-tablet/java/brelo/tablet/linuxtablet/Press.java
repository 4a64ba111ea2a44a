package brelo.tablet.linuxtablet;

/**
 * Where a tool's tip goes down on the X server, and so what the span of a report may be:
 * the library counts the pressure from the cursor's press mark while the tip is down, and
 * from the axis minimum while it is up. Each chain has its own: on Xorg the wacom driver
 * puts the tip down by pressure, at a threshold measured from the X server
 * ({@link TipPress}); on Xwayland the compositor does, at its own threshold
 * ({@link FromAxisMinimum}).
 */
sealed interface Press permits TipPress, Press.FromAxisMinimum {
    /** Whether {@code span} may be a report's, whatever the pen does. */
    boolean admits(DeviceFacts device, int span);

    /** What {@link #admits} asks, for a failure's message. */
    String admitted(DeviceFacts device);

    /** Whether {@code span} is the span of a report of the tool pressing {@code axisPressure} (on the X axis). */
    boolean shows(DeviceFacts device, int axisPressure, int span);

    /** The rule for a pressure, for a failure's message. */
    String rule(DeviceFacts device, int axisPressure);

    /**
     * The tip goes down where something other than the pressure decides (the compositor, at
     * libinput's threshold, often below any press mark X could guess): so the pressure counts
     * from the axis minimum while the tip is down too, and the span is the pressure axis's,
     * tip up or down.
     */
    record FromAxisMinimum(int axisMinimum) implements Press {
        @Override
        public boolean admits(DeviceFacts device, int span) {
            return device.pressMarkOf(span) == axisMinimum;
        }

        @Override
        public String admitted(DeviceFacts device) {
            return "the span " + device.fullSpan() + ", from the axis minimum " + axisMinimum
                    + " whether the tip is up or down (the compositor puts it down)";
        }

        @Override
        public boolean shows(DeviceFacts device, int axisPressure, int span) {
            return admits(device, span);
        }

        @Override
        public String rule(DeviceFacts device, int axisPressure) {
            return admitted(device);
        }
    }
}
