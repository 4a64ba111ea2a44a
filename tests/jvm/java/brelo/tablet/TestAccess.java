package brelo.tablet;

import brelo.tablet.internal.stream.PointerMapping;
import brelo.tablet.internal.stream.PollClock;
import brelo.tablet.internal.stream.Tablet;
import java.util.function.Supplier;

/**
 * What tests in the internal packages' own packages need of brelo.tablet's package-private
 * parts: the probe's exit statuses, and streams on stand-ins for the tablet and the clock.
 */
public final class TestAccess {
    /** The probe's exit status when the tablet context could not be opened. */
    public static final int PROBE_CONTEXT_REFUSED = Probe.CONTEXT_REFUSED;
    /** The probe's exit status when the native library could not be loaded. */
    public static final int PROBE_NO_LIBRARY = Probe.NO_LIBRARY;

    private TestAccess() {}

    /** A stream on a stand-in tablet and clock, with the mapping {@code learned} from a stand-in pointer. */
    public static PenStream stream(PenListener listener, Tablet tablet, Supplier<PollClock> clocks,
            PointerMapping learned) {
        return new PenStream(listener, tablet, clocks, new LearnedMapping(learned));
    }
}
