package brelo.tablet;

import java.awt.HeadlessException;
import java.awt.MouseInfo;
import java.awt.PointerInfo;
import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;

/**
 * The map learned from the system pointer; see {@link ScreenMapping#learnedFromPointer()}.
 * The stream's thread tells it of every poll. Once the pen has been still for
 * {@link #STILL_NANOS} after a report (no newer one), it asks where the pointer is, and asks
 * again a poll later, at least {@link #SETTLED_NANOS} on: when both answers agree, the
 * pointer has settled where the pen left it, and the report is paired with it. That leaves
 * out a pointer that has not caught up with the pen yet and a mouse moved by hand, and it
 * asks nothing while the pen moves on from report to report, so the stream's next read is
 * never held up by a question to the window system.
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
    /** The least time between the two questions whose answers must agree. */
    static final long SETTLED_NANOS = 1_000_000;
    /** A report whose pointer has not settled by then is not paired. */
    static final long GIVE_UP_NANOS = 20_000_000;
    /**
     * Once the fit holds, a pair at most this often: enough to notice within a tenth of a
     * second that the pointer no longer follows the pen, at a fraction of the questions.
     */
    static final long TRUSTED_PAIR_NANOS = 25_000_000;
    /** Pairs in a row that the trusted map does not explain before it is dropped. */
    static final int MISMATCHES_TO_DROP = 3;

    private final Pointer pointer;
    private final AffineFit fit = new AffineFit();
    private TabletPacket pending;
    private long readAt;
    private Point2D pointerSeen;   // the first answer for the pending report; null: not asked yet
    private long pointerSeenAt;
    private long pairedAt = Long.MIN_VALUE;
    private int mismatches;

    PointerMapping(Pointer pointer) {
        this.pointer = pointer;
    }

    /** The stream read {@code packet} at {@code now} (System.nanoTime). */
    synchronized void reportRead(TabletPacket packet, long now) {
        pending = packet;
        readAt = now;
        pointerSeen = null;
    }

    /** The stream polled at {@code now} and the pen had nothing new. */
    synchronized void nothingRead(long now) {
        if (pending == null || now - readAt < STILL_NANOS
                || (pointerSeen != null && now - pointerSeenAt < SETTLED_NANOS)) {
            return;
        }
        if (now - readAt > GIVE_UP_NANOS || (fit.trusted() != null && now - pairedAt < TRUSTED_PAIR_NANOS)) {
            pending = null;
            return;
        }
        Point2D location = pointer.location();
        if (location == null) {
            pending = null;
            return;
        }
        if (!location.equals(pointerSeen)) {
            // The first answer, or the pointer still on its way: ask again a poll later.
            pointerSeen = location;
            pointerSeenAt = now;
            return;
        }
        pair(pending, location);
        pairedAt = now;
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
