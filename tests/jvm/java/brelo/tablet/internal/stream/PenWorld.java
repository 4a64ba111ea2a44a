package brelo.tablet.internal.stream;

import brelo.tablet.PenSample;
import java.awt.Point;
import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.function.LongUnaryOperator;

/**
 * A pen, its tablet, the system pointer and the stream's clock in one virtual time, so
 * that a {@link brelo.tablet.PenStream}'s own loop runs with no driver and no window system, and every
 * moment is the test's: when the pen reports, how late the stream's thread wakes, how long
 * a question to the pointer takes and how far the pointer lags the pen.
 *
 * <p>The pen's frames come at given times; a read gives the newest frame that came since
 * the last read, as the native library does. The tablet maps to the device pixels of a
 * desktop ({@link VirtualDesktop}: one screen of 1024 by 768 unless the test says); the
 * pointer is what {@code MouseInfo} answers there for the cursor on the pixel of the newest
 * frame that came {@link #pointerLag} before the question's end (as the X server answers,
 * with no lag; a lag of {@link #questionNanos}, the place as the question started, so that
 * a frame may come between the answer and the next read), and the JVM's screens are the
 * desktop's. From a time on ({@link #change}), the desktop, or only where the tablet maps on
 * it, may be another. Time moves only when the stream's thread pauses (by what
 * {@link #wakeAfter} makes of the pause asked for), asks for the pointer or reads; at its
 * end the stream waits to be stopped ({@link VirtualClock}).
 */
class PenWorld extends VirtualClock implements Tablet, PointerMapping.Pointer, PointerMapping.Screens {
    static final long MS = 1_000_000;
    static final int TIP = 1;

    /** One frame of the pen: when it came, and where it was on the tablet. */
    record Frame(long at, int x, int y, int pressure) {}

    /** Windows' default timer: every wait ends at a tick of 15.625 ms. */
    static final LongUnaryOperator WINDOWS_DEFAULT_TIMER = nanos -> 15_625_000L;

    /** The virtual pen's tablet, 0..24000 by 0..18000 with y upward, on a 1024 by 768 screen. */
    static final AffineTransform TABLET_TO_SCREEN =
            new AffineTransform(1024.0 / 24000, 0, 0, -768.0 / 18000, 0, 768);

    final List<Frame> frames;
    long pointerLag;
    long questionNanos = 100_000;
    long readNanos = 5_000;
    LongUnaryOperator wakeAfter = nanos -> nanos;
    /** The desktop and where the tablet maps on it, from a time on; the first from the start. */
    private final List<Change> changes = new ArrayList<>(
            List.of(new Change(Long.MIN_VALUE, VirtualDesktop.oneScreen(), TABLET_TO_SCREEN)));

    /** From {@code at} on, this desktop, with the tablet mapped onto its device pixels so. */
    record Change(long at, VirtualDesktop desktop, AffineTransform tabletToDevice) {}

    private int lastRead = -1;
    /** How many reads gave a report. */
    int reportsRead;
    /** The most reads that gave a report between two pauses of the stream: in one poll. */
    int mostReportsInAPoll;
    private int reportsSincePause;

    PenWorld(List<Frame> frames, long end) {
        super(end);
        this.frames = List.copyOf(frames);
    }

    /** Frames {@code 1 / rate} apart from {@code start}, along {@code path} (0..1 of the way). */
    static List<Frame> along(long start, int rate, double seconds, Path path) {
        List<Frame> frames = new ArrayList<>();
        int count = (int) Math.round(rate * seconds);
        for (int i = 0; i < count; i++) {
            double[] at = path.at(i / (double) count);
            frames.add(new Frame(start + i * 1_000_000_000L / rate, (int) Math.round(at[0]),
                    (int) Math.round(at[1]), (int) Math.round(at[2])));
        }
        return frames;
    }

    /** Where the pen is at a fraction of the way: tablet x, y and pressure. */
    interface Path {
        double[] at(double fraction);
    }

    /**
     * Hovering all over the tablet and never resting: a Lissajous figure that crosses it
     * several times, at about 200 to 500 screen pixels a second over two seconds.
     */
    static final Path ALL_OVER = f -> new double[] {
        12000 + 10000 * Math.sin(2 * Math.PI * 3 * f), 9000 + 7500 * Math.sin(2 * Math.PI * 2 * f + 0.5), 0};

    /** Writing small: a loop of about 24 by 24 pixels around the middle, pressing. */
    static final Path SMALL_LOOPS = f -> new double[] {
        12000 + 280 * Math.sin(2 * Math.PI * 40 * f), 9000 + 280 * Math.cos(2 * Math.PI * 37 * f), 500};

    /** From the start, a desktop over the whole of which the tablet maps. */
    PenWorld on(VirtualDesktop desktop) {
        changes.set(0, new Change(Long.MIN_VALUE, desktop, desktop.tabletOverTheDesktop()));
        return this;
    }

    /** From {@code at} on, another desktop, or the tablet mapped elsewhere on the same. */
    void change(long at, VirtualDesktop desktop, AffineTransform tabletToDevice) {
        changes.add(new Change(at, desktop, tabletToDevice));
        changes.sort(Comparator.comparingLong(Change::at));
    }

    private Change changeOf(long time) {
        Change current = changes.get(0);
        for (Change change : changes) {
            if (change.at() <= time) {
                current = change;
            }
        }
        return current;
    }

    /** Which of the desktops (0 the first, 1 after the first change, ...) holds at {@code time}. */
    int epochOf(long time) {
        return changes.indexOf(changeOf(time));
    }

    /** The desktop at {@code time}. */
    VirtualDesktop desktopAt(long time) {
        return changeOf(time).desktop();
    }

    /** Where a tablet position lies in device pixels at {@code time}. */
    Point2D.Double device(double x, double y, long time) {
        return (Point2D.Double) changeOf(time).tabletToDevice().transform(new Point2D.Double(x, y), new Point2D.Double());
    }

    /**
     * The screen position, in AWT's coordinates, that the desktop at {@code time} gives a
     * tablet position (where the tablet maps to no screen, by the nearest screen's map).
     */
    Point2D truth(double x, double y, long time) {
        Point2D.Double on = device(x, y, time);
        return desktopAt(time).awtOf(on.x, on.y);
    }

    /** Where a sample's report truly was on the screen when it was read. */
    Point2D truth(PenSample sample) {
        return truth(sample.packet().x(), sample.packet().y(), sample.nanoTime());
    }

    /** The monitor a sample's report was over when it was read; -1 over none. */
    int monitorOf(PenSample sample) {
        Point2D.Double on = device(sample.packet().x(), sample.packet().y(), sample.nanoTime());
        return desktopAt(sample.nanoTime()).monitorAt(on.x, on.y);
    }

    private int newestBefore(long time) {
        int newest = -1;
        for (int i = 0; i < frames.size() && frames.get(i).at() <= time; i++) {
            newest = i;
        }
        return newest;
    }

    @Override
    public void open() {}

    @Override
    public synchronized boolean read(int[] packet) {
        now += readNanos;
        int newest = newestBefore(now);
        if (newest <= lastRead) {
            return false;
        }
        lastRead = newest;
        reportsRead++;
        mostReportsInAPoll = Math.max(mostReportsInAPoll, ++reportsSincePause);
        Frame frame = frames.get(newest);
        packet[0] = frame.x();
        packet[1] = frame.y();
        packet[2] = 0;
        packet[3] = frame.pressure();
        packet[4] = 1023;
        packet[5] = 0;
        packet[6] = 900;
        packet[7] = TIP;
        return true;
    }

    @Override
    public void close() {}

    @Override
    public boolean available() {
        return true;
    }

    @Override
    public synchronized Point2D location() {
        now += questionNanos;   // the answer is the server's at the end of the question
        int shown = newestBefore(now - pointerLag);
        if (shown < 0) {
            return new Point2D.Double(0, 0);
        }
        Frame frame = frames.get(shown);
        Point2D.Double on = device(frame.x(), frame.y(), now);
        VirtualDesktop seen = desktopAt(now);
        Point answer = seen.mouseInfo(seen.cursorAt(on.x, on.y));
        return new Point2D.Double(answer.x, answer.y);
    }

    @Override
    public synchronized List<AwtScreens.Screen> listed() {
        VirtualDesktop seen = desktopAt(now);
        List<AwtScreens.Screen> screens = new ArrayList<>();
        for (VirtualDesktop.Monitor monitor : seen.monitors()) {
            screens.add(new AwtScreens.Screen(seen.awtBounds(monitor), monitor.scale(), monitor.scale()));
        }
        return screens;
    }

    /** The rules by which the stream's mapping reads the JVM's screens here: the first desktop's system's. */
    AwtScreens rules() {
        return AwtScreens.valueOf(changes.get(0).desktop().awt().name());
    }

    @Override
    protected synchronized long advance(long nanos) {
        reportsSincePause = 0;
        return Math.max(1, wakeAfter.applyAsLong(nanos));
    }
}
