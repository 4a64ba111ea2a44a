package brelo.tablet;

import java.awt.HeadlessException;
import java.awt.MouseInfo;
import java.awt.PointerInfo;
import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;

/**
 * The map learned from the system pointer; see {@link ScreenMapping#learnedFromPointer()}.
 * The stream's thread tells it of every poll; it pairs a report with the pointer once both
 * have been still for {@link #STILL_NANOS}, which leaves out a pointer that has not caught
 * up with the pen yet and a mouse moved by hand.
 */
final class PointerMapping implements ScreenMapping {
    /** Where the system pointer is, in screen pixels; {@code null} when that cannot be told. */
    interface Pointer {
        Point2D location();
    }

    static final Pointer SYSTEM_POINTER = () -> {
        try {
            PointerInfo info = MouseInfo.getPointerInfo();
            return info == null ? null : info.getLocation();
        } catch (HeadlessException | SecurityException noPointer) {
            return null;
        }
    };

    static final long STILL_NANOS = 2_000_000;
    /** A report whose pointer has not settled by then is not paired. */
    static final long GIVE_UP_NANOS = 20_000_000;
    /** Pairs in a row that the trusted map does not explain before it is dropped. */
    static final int MISMATCHES_TO_DROP = 3;

    private final Pointer pointer;
    private final AffineFit fit = new AffineFit();
    private TabletPacket pending;
    private long readAt;
    private long pointerSeenAt;
    private Point2D pointerSeen;
    private int mismatches;

    PointerMapping(Pointer pointer) {
        this.pointer = pointer;
    }

    /** The stream read {@code packet} at {@code now} (System.nanoTime). */
    synchronized void reportRead(TabletPacket packet, long now) {
        pending = packet;
        readAt = now;
        pointerSeenAt = now;
        pointerSeen = pointer.location();
    }

    /** The stream polled at {@code now} and the pen had nothing new. */
    synchronized void nothingRead(long now) {
        if (pending == null || now - pointerSeenAt < STILL_NANOS) {
            return;
        }
        Point2D location = pointer.location();
        if (location == null || pointerSeen == null) {
            pending = null;
            return;
        }
        if (!location.equals(pointerSeen)) {
            // Still on its way to the pen, or moved by something else: wait for it to settle.
            pointerSeen = location;
            pointerSeenAt = now;
            if (now - readAt > GIVE_UP_NANOS) {
                pending = null;
            }
            return;
        }
        pair(pending, location);
        pending = null;
    }

    private void pair(TabletPacket packet, Point2D location) {
        // The pointer is a whole pixel: the X server rounds the pen's place down to one
        // (raw × screen size / range), as Windows rounds to one. The pen is somewhere in that
        // pixel, at its centre on average, so the centre is what is fitted.
        double screenX = location.getX() + 0.5;
        double screenY = location.getY() + 0.5;
        double error = fit.errorOf(packet.x(), packet.y(), screenX, screenY);
        if (error > AffineFit.MAX_ERROR_PIXELS) {
            // Not added: one wrong pair among the 256 would keep a new fit from holding.
            if (++mismatches >= MISMATCHES_TO_DROP) {
                fit.clear();
                mismatches = 0;
            }
            return;
        }
        mismatches = 0;
        fit.add(packet.x(), packet.y(), screenX, screenY);
    }

    /** Whether positions are known now. */
    synchronized boolean isKnown() {
        return fit.trusted() != null;
    }

    /** The last fit's root-mean-square error in pixels, NaN before there is one. */
    synchronized double rmsError() {
        return fit.rmsError();
    }

    @Override
    public synchronized Point2D.Double toScreen(TabletPacket packet) {
        AffineTransform map = fit.trusted();
        if (map == null) {
            return null;
        }
        Point2D.Double screen = new Point2D.Double(packet.x(), packet.y());
        map.transform(screen, screen);
        return screen;
    }
}
