package brelo.tablet.internal.stream;

import brelo.tablet.PenSample;
import brelo.tablet.ScreenMapping;
import brelo.tablet.ScribixException;
import brelo.tablet.TabletPacket;
import java.awt.geom.Point2D;
import java.util.function.BooleanSupplier;

/**
 * A run's polling: read, place each report through the mapping, hand it to the
 * {@link Delivery}, and pause, about every {@link #ACTIVE_POLL_NANOS} while the pen reports and
 * less often once it has been idle ({@link IdleTimes}), until the run is stopping. With the
 * mapping learned from the pointer, each report goes through the {@link PointerPairing}
 * first, and a poll that reads nothing may ask for the pointer at rest.
 */
public final class PollLoop {
    /** The pause between polls while the pen reports. */
    public static final long ACTIVE_POLL_NANOS = 1_000_000;
    /** The failure of an idle stream whose driver no longer answers. */
    public static final String DRIVER_GONE = "The tablet driver stopped answering.";

    /**
     * How an idle stream polls.
     *
     * @param afterNanos how long without a report makes the stream idle
     * @param driverCheckNanos how often an idle stream asks whether the driver still answers
     * @param pollNanos the pause between an idle stream's polls
     */
    public record IdleTimes(long afterNanos, long driverCheckNanos, long pollNanos) {}

    private final Tablet tablet;
    private final PollClock clock;
    private final ScreenMapping mapping;
    /** Null: the mapping is not learned from the pointer, and nothing is paired. */
    private final PointerPairing pairing;
    private final Delivery delivery;
    private final IdleTimes idle;
    private final int[] buffer = new int[TabletPacket.ARRAY_LENGTH];

    /**
     * @param tablet what it reads
     * @param clock its time and its pauses
     * @param mapping where each report lies on the screen
     * @param learned the learning behind {@code mapping} when that is learned from the pointer, else null
     * @param delivery where the samples go
     * @param idle how it polls once idle
     */
    public PollLoop(Tablet tablet, PollClock clock, ScreenMapping mapping, PointerMapping learned,
            Delivery delivery, IdleTimes idle) {
        this.tablet = tablet;
        this.clock = clock;
        this.mapping = mapping;
        this.pairing = learned == null ? null : new PointerPairing(tablet, clock, learned);
        this.delivery = delivery;
        this.idle = idle;
    }

    /**
     * Polls until {@code stopping} says so; the clock's {@code wake} ends a pause at once.
     *
     * @param stopping whether the run is stopping
     * @throws ScribixException from a read, or {@link #DRIVER_GONE}; and what the listener
     *     throws on the stream's thread
     */
    public void run(BooleanSupplier stopping) {
        long lastReport = clock.nanoTime();
        long lastDriverCheck = lastReport;
        while (!stopping.getAsBoolean()) {
            boolean read = tablet.read(buffer);
            long now = clock.nanoTime();
            if (!read && pairing != null && pairing.wantsPointerAtRest(now)) {
                read = pairing.askAtRest(buffer);
                if (read) {
                    now = clock.nanoTime();   // the pen moved on while the question was on its way
                }
            }
            if (read) {
                lastReport = now;
                take(TabletPacket.from(buffer), now);
            } else if (now - lastReport > idle.afterNanos() && now - lastDriverCheck > idle.driverCheckNanos()) {
                lastDriverCheck = now;
                if (!tablet.available()) {
                    throw new ScribixException(DRIVER_GONE);
                }
            }
            clock.pause(now - lastReport > idle.afterNanos() ? idle.pollNanos() : ACTIVE_POLL_NANOS);
        }
    }

    /** A report just read: paired with the pointer first when the mapping is learned. */
    private void take(TabletPacket packet, long now) {
        if (pairing == null) {
            deliver(packet, now);
        } else {
            pairing.afterReport(packet, now, this::deliver);
        }
    }

    private void deliver(TabletPacket packet, long readAt) {
        Point2D.Double screen = mapping.toScreen(packet);
        delivery.sample(screen == null ? new PenSample(packet, readAt, Double.NaN, Double.NaN)
                                       : new PenSample(packet, readAt, screen.x, screen.y));
    }
}
