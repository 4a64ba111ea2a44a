package brelo.tablet.internal.stream;

import brelo.tablet.TabletPacket;
import java.awt.geom.Point2D;

/**
 * The pairing protocol with the system pointer, on the stream's thread: right after a report
 * is read, when the learned mapping wants the pointer, ask where it is and read again at once;
 * when nothing newer came, the answer is that report's place ({@link PointerMapping} says why
 * and when to ask). The reports of a poll are handed on only after that, so they get their
 * places from a map just checked.
 */
final class PointerPairing {
    /** Questions to the pointer in one poll, when each finds a newer report after it. */
    static final int QUESTIONS_PER_POLL = 3;

    /** Where the reports of a poll go once paired: each with its read time, in order. */
    interface Reports {
        void read(TabletPacket packet, long readAt);
    }

    private final Tablet tablet;
    private final PollClock clock;
    private final PointerMapping learned;
    private final int[] buffer = new int[TabletPacket.ARRAY_LENGTH];
    /** The reports of one poll: the first, and those read after each question. */
    private final TabletPacket[] taken = new TabletPacket[QUESTIONS_PER_POLL + 1];
    private final long[] takenAt = new long[QUESTIONS_PER_POLL + 1];

    PointerPairing(Tablet tablet, PollClock clock, PointerMapping learned) {
        this.tablet = tablet;
        this.clock = clock;
        this.learned = learned;
    }

    /**
     * A report just read at {@code now}: asks for the pointer when the mapping wants it, and
     * reads again at once, up to {@link #QUESTIONS_PER_POLL} times while each read finds a
     * newer report; then hands every report of the poll to {@code reports}.
     */
    void afterReport(TabletPacket packet, long now, Reports reports) {
        int count = 0;
        taken[count] = packet;
        takenAt[count++] = now;
        learned.reportRead(packet, now);
        boolean ask = learned.wantsPointer(now);
        while (ask) {
            Point2D pointer = learned.askPointer();
            boolean newer = tablet.read(buffer);
            long after = clock.nanoTime();
            if (!newer) {
                learned.answeredBeforeAnythingNewer(packet, pointer, after);
                break;
            }
            learned.newerCameMeanwhile(after);
            // The answer may be this report's place or the newer one's: no pair, and the
            // question, which was due, is asked again for the newer one.
            packet = TabletPacket.from(buffer);
            now = after;
            taken[count] = packet;
            takenAt[count++] = now;
            learned.reportRead(packet, now);
            ask = pointer != null && count <= QUESTIONS_PER_POLL;
        }
        for (int i = 0; i < count; i++) {
            reports.read(taken[i], takenAt[i]);
            taken[i] = null;
        }
    }

    /**
     * The pen had nothing new at {@code now}: whether the mapping wants the pointer at rest.
     * If so, {@link #askAtRest} asks.
     */
    boolean wantsPointerAtRest(long now) {
        return learned.wantsPointerAtRest(now);
    }

    /**
     * Asks for the pointer at rest and reads again at once: when nothing newer came, the
     * answer goes to the mapping; otherwise the pen moved on while the question was on its
     * way, and the newer report is in {@code packet}.
     *
     * @return whether a newer report was read into {@code packet}
     */
    boolean askAtRest(int[] packet) {
        Point2D pointer = learned.askPointer();
        if (tablet.read(packet)) {
            return true;
        }
        learned.answeredAtRest(pointer, clock.nanoTime());
        return false;
    }
}
