package brelo.tablet.demo;

import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.PenStream;
import brelo.tablet.Scribix;
import brelo.tablet.ScreenMapping;
import brelo.tablet.ScribixException;
import brelo.tablet.TabletPacket;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.GraphicsEnvironment;
import java.awt.Rectangle;
import java.awt.RenderingHints;
import java.awt.Toolkit;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.awt.geom.Line2D;
import java.awt.geom.Point2D;
import java.awt.image.BufferedImage;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Locale;
import java.util.function.Function;
import javax.imageio.ImageIO;
import javax.swing.JComponent;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;
import javax.swing.Timer;

/**
 * A pressure sketch pad: draws every report of a {@link PenStream} as strokes whose width
 * follows the pressure over its span, under the pen; the eraser rubs out.
 *
 * <p>In a window it draws where the pen is on the screen, in the canvas's own coordinates:
 * a stroke appears under the pen. Positions come from the stream's screen mapping: learned
 * from the pointer on a real tablet (nothing is drawn until the pen has hovered enough for
 * the fit to hold), or desktop pixels as they are with the simulated driver's sessions
 * ({@code -Dscribix.driver=simulated}) or {@code --desktop-pixels}. {@code --fullscreen}
 * makes the window an undecorated one covering the screen, so that canvas pixel (x, y) is
 * screen pixel (x, y). Without a display (or with {@code --headless}) it draws a session's
 * desktop pixels into a picture of half their size, which {@code --png} writes.
 *
 * <pre>
 * java -cp scribix.jar:scribix-demo.jar brelo.tablet.demo.SketchPad
 *     [--headless] [--fullscreen] [--desktop-pixels] [--png FILE] [--seconds N] [--commands]
 * </pre>
 *
 * <p>Without {@code --seconds}, a headless run ends when the pen has been still for
 * {@value #IDLE_MILLISECONDS} ms after it started to move (the end of a session), and a
 * window stays open until it is closed; {@code --png} is written when the pad ends.
 *
 * <p>With {@code --commands} the pad is driven by another program, as a test drives it: once
 * its pen stream has started, it takes commands on its standard input, one a line, and ends
 * when that input ends (or at {@code quit}), neither sooner nor later. {@code newest} is
 * answered, after what the stream has delivered so far is drawn, with
 * {@value #NEWEST} {@code <x> <y> <pressure>}: where on the canvas the newest report with a
 * place lay and its pressure, 0..1 ({@value #NEWEST} {@code none} before any).
 */
public final class SketchPad implements PenListener {
    /** Printed once, when the first report with a screen position comes: the pad can draw now. */
    static final String POSITIONS_KNOWN = "Screen positions are known: the pad draws under the pen.";
    /** The first word of the answer to {@code newest}. */
    static final String NEWEST = "newest";
    static final int IDLE_MILLISECONDS = 1500;
    static final int NO_PEN_MILLISECONDS = 15000;
    static final float THINNEST = 1.0f;
    static final float WIDEST = 14.0f;      // at full pressure, in canvas pixels
    static final float ERASER_WIDEST = 40.0f;
    static final Color PAPER = Color.WHITE;
    static final Color INK = new Color(0x1B, 0x2A, 0x49);

    private final BufferedImage canvas;
    private final Graphics2D pen;
    /** Where a report lands on the canvas; {@code null}: nowhere known. */
    private final Function<PenSample, Point2D> place;
    private final Runnable drawn;
    private double lastX;
    private double lastY;
    private boolean strokeGoing;
    private boolean placed;   // a report with a screen position has come
    private int lastCursor;
    private long packets;
    /** The newest report with a place: where on the canvas, and its pressure; null before any. */
    private Point2D newestAt;
    private double newestPressure;
    private volatile long lastPacketAt;
    private volatile RuntimeException failure;

    /**
     * A pad of {@code width} by {@code height} pixels; {@code place} puts a report on it, and
     * {@code drawn} runs after each batch is drawn.
     */
    SketchPad(int width, int height, Function<PenSample, Point2D> place, Runnable drawn) {
        canvas = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        pen = canvas.createGraphics();
        pen.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        pen.setRenderingHint(RenderingHints.KEY_STROKE_CONTROL, RenderingHints.VALUE_STROKE_PURE);
        pen.setColor(PAPER);
        pen.fillRect(0, 0, width, height);
        this.place = place;
        this.drawn = drawn;
    }

    /** Desktop pixels scaled onto a canvas of another size, for sessions drawn headless. */
    static Function<PenSample, Point2D> scaledDesktop(double scaleX, double scaleY) {
        return sample -> sample.hasScreenPosition()
                ? new Point2D.Double(sample.screenX() * scaleX, sample.screenY() * scaleY) : null;
    }

    BufferedImage canvas() {
        return canvas;
    }

    synchronized long packets() {
        return packets;
    }

    /** The answer to {@code newest}: the newest report with a place on the canvas. */
    synchronized String newest() {
        return newestAt == null ? NEWEST + " none"
                : String.format(Locale.ROOT, "%s %.2f %.2f %.3f", NEWEST, newestAt.getX(), newestAt.getY(),
                        newestPressure);
    }

    @Override
    public void penSamples(List<PenSample> samples) {
        synchronized (this) {
            for (PenSample sample : samples) {
                if (!placed && sample.hasScreenPosition()) {
                    placed = true;
                    System.out.println(POSITIONS_KNOWN);
                }
                lastPacketAt = sample.nanoTime();
                draw(sample.packet(), place.apply(sample));
            }
        }
        drawn.run();
    }

    @Override
    public void penStreamFailed(RuntimeException failed) {
        failure = failed;
        System.err.println("The pen stream ended: " + failed.getMessage());
    }

    /**
     * Draws one report at {@code at} on the canvas: a segment from the previous one while
     * the same tool keeps pressing, as wide as the pressure is strong; nothing while it
     * hovers, or where its place is not known.
     */
    void draw(TabletPacket packet, Point2D at) {
        packets++;
        double pressure = packet.pressureFraction();
        if (at != null) {
            newestAt = at;
            newestPressure = pressure;
        }
        if (pressure <= 0 || at == null) {
            strokeGoing = false;   // hovering, lifted or nowhere: the next touch starts a new stroke
            return;
        }
        double x = at.getX();
        double y = at.getY();
        if (!strokeGoing || packet.cursor() != lastCursor) {
            lastX = x;
            lastY = y;
        }
        boolean erasing = packet.isEraser();
        float widest = erasing ? ERASER_WIDEST : WIDEST;
        float width = (float) (THINNEST + (widest - THINNEST) * pressure);
        pen.setColor(erasing ? PAPER : INK);
        pen.setStroke(new BasicStroke(width, BasicStroke.CAP_ROUND, BasicStroke.JOIN_ROUND));
        pen.draw(new Line2D.Double(lastX, lastY, x, y));
        lastX = x;
        lastY = y;
        lastCursor = packet.cursor();
        strokeGoing = true;
    }

    /**
     * Whether a headless run without {@code --seconds} or {@code --commands} is over: the pen
     * went still (no report read for {@value #IDLE_MILLISECONDS} ms), or never came, or the
     * stream failed. Times are {@link System#nanoTime()}'s, as the reports' read times.
     */
    boolean finished(long startedAt, long now) {
        if (failure != null) {
            return true;
        }
        if (packets() == 0) {
            return now - startedAt > NO_PEN_MILLISECONDS * 1_000_000L;
        }
        return now - lastPacketAt > IDLE_MILLISECONDS * 1_000_000L;
    }

    synchronized void writePng(File file) {
        try {
            ImageIO.write(canvas, "png", file);
        } catch (IOException e) {
            throw new UncheckedIOException("could not write " + file, e);
        }
    }

    /**
     * Reads the commands of {@code --commands} from the standard input until it ends or says
     * {@code quit}: {@code newest} runs {@code answerNewest}, and then {@code end} runs.
     */
    static void readCommands(Runnable answerNewest, Runnable end) {
        BufferedReader input = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        try {
            for (String command = input.readLine(); command != null && !command.equals("quit");
                    command = input.readLine()) {
                if (command.equals(NEWEST)) {
                    answerNewest.run();
                } else {
                    System.err.println("unknown command " + command + "; the commands are newest and quit");
                }
            }
        } catch (IOException unreadable) {
            System.err.println("the commands could not be read: " + unreadable.getMessage());
        }
        end.run();
    }

    /** {@link #readCommands} on a thread of its own, for a pad whose main thread is the toolkit's. */
    static void readCommandsAside(Runnable answerNewest, Runnable end) {
        Thread reader = new Thread(() -> readCommands(answerNewest, end), "sketch pad commands");
        reader.setDaemon(true);
        reader.start();
    }

    /** The options of one run. */
    record Options(boolean headless, boolean fullscreen, boolean desktopPixels, File png, double seconds,
            boolean commands) {
        static Options parse(String[] args) {
            boolean headless = GraphicsEnvironment.isHeadless();
            boolean fullscreen = false;
            boolean desktopPixels = "simulated".equals(System.getProperty("scribix.driver"));
            File png = null;
            double seconds = 0;
            boolean commands = false;
            for (int i = 0; i < args.length; i++) {
                switch (args[i]) {
                    case "--headless":
                        headless = true;
                        break;
                    case "--fullscreen":
                        fullscreen = true;
                        break;
                    case "--desktop-pixels":
                        desktopPixels = true;
                        break;
                    case "--png":
                        png = new File(value(args, ++i, "--png"));
                        break;
                    case "--seconds":
                        seconds = Double.parseDouble(value(args, ++i, "--seconds"));
                        break;
                    case "--commands":
                        commands = true;
                        break;
                    default:
                        throw new IllegalArgumentException("unknown option " + args[i] + "; usage: SketchPad"
                                + " [--headless] [--fullscreen] [--desktop-pixels] [--png FILE] [--seconds N]"
                                + " [--commands]");
                }
            }
            if (headless && png == null) {
                png = new File("sketch.png");
            }
            // Headless there is no pointer to learn from: sessions are desktop pixels.
            return new Options(headless, fullscreen, desktopPixels || headless, png, seconds, commands);
        }

        private static String value(String[] args, int index, String option) {
            if (index >= args.length) {
                throw new IllegalArgumentException(option + " needs a value");
            }
            return args[index];
        }
    }

    static final int HEADLESS_WIDTH = 960;
    static final int HEADLESS_HEIGHT = 540;
    /** Without a screen to ask, the desktop of the simulated driver's default context. */
    static final Dimension HEADLESS_DESKTOP = new Dimension(1920, 1080);

    public static void main(String[] args) throws Exception {
        Options options;
        try {
            options = Options.parse(args);
        } catch (IllegalArgumentException e) {
            System.err.println(e.getMessage());
            System.exit(2);
            return;
        }
        if (!Scribix.tabletAvailable()) {
            System.err.println("No tablet driver answers.");
            System.exit(1);
        }
        if (options.headless()) {
            runHeadless(options);
        } else {
            SwingUtilities.invokeLater(() -> openWindow(options));
        }
    }

    /** Starts the stream, or ends the program with the driver's refusal. */
    static void start(PenStream stream) {
        try {
            stream.start();
        } catch (ScribixException e) {
            System.err.println(e.getMessage());
            System.exit(1);
        }
    }

    static void runHeadless(Options options) throws InterruptedException {
        SketchPad pad = new SketchPad(HEADLESS_WIDTH, HEADLESS_HEIGHT,
                scaledDesktop(HEADLESS_WIDTH / HEADLESS_DESKTOP.getWidth(),
                        HEADLESS_HEIGHT / HEADLESS_DESKTOP.getHeight()),
                () -> {});
        PenStream stream = new PenStream(pad);
        stream.setScreenMapping(ScreenMapping.desktopPixels());
        start(stream);
        long startedAt = System.nanoTime();
        long deadline = startedAt + (long) (options.seconds() * 1e9);
        try {
            if (options.commands()) {
                readCommands(() -> System.out.println(pad.newest()), () -> {});
            } else {
                while (options.seconds() > 0 ? System.nanoTime() < deadline
                                             : !pad.finished(startedAt, System.nanoTime())) {
                    Thread.sleep(20);
                }
            }
        } finally {
            stream.stop();
        }
        pad.writePng(options.png());
        System.out.printf(Locale.ROOT, "Drew %d packets; the picture is %s%n", pad.packets(),
                options.png().getAbsolutePath());
    }

    static void openWindow(Options options) {
        JFrame frame = new JFrame("Scribix sketch pad");
        Dimension size;
        if (options.fullscreen()) {
            // Undecorated and as large as the screen, at its origin: canvas pixel (x, y) is
            // screen pixel (x, y).
            Rectangle screen = frame.getGraphicsConfiguration().getBounds();
            frame.setUndecorated(true);
            frame.setBounds(screen);
            size = screen.getSize();
        } else {
            Dimension desktop = Toolkit.getDefaultToolkit().getScreenSize();
            size = new Dimension(Math.max(320, desktop.width / 2), Math.max(180, desktop.height / 2));
        }
        JComponent[] view = new JComponent[1];
        SketchPad pad = new SketchPad(size.width, size.height, sample -> sample.positionIn(view[0]),
                () -> view[0].repaint());
        view[0] = new JComponent() {
            private static final long serialVersionUID = 1L;

            @Override
            protected void paintComponent(Graphics g) {
                synchronized (pad) {
                    g.drawImage(pad.canvas(), 0, 0, null);
                }
            }
        };
        view[0].setPreferredSize(size);
        frame.setDefaultCloseOperation(JFrame.DISPOSE_ON_CLOSE);
        frame.add(view[0]);
        if (options.fullscreen()) {
            frame.setBounds(frame.getGraphicsConfiguration().getBounds());
        } else {
            frame.pack();
            frame.setResizable(false);
        }

        PenStream stream = new PenStream(pad);
        stream.setDeliveredOnEventThread(true);   // drawn where it is shown: on the event thread
        if (options.desktopPixels()) {
            stream.setScreenMapping(ScreenMapping.desktopPixels());
        }
        frame.addWindowListener(new WindowAdapter() {
            @Override
            public void windowClosed(WindowEvent e) {
                stream.stop();
                if (options.png() != null) {
                    pad.writePng(options.png());
                    System.out.println("The picture is " + options.png().getAbsolutePath());
                }
                System.out.printf(Locale.ROOT, "Drew %d packets.%n", pad.packets());
                if (options.seconds() > 0 || options.commands()) {
                    System.exit(0);   // the end of the run asked for, whatever else AWT keeps alive
                }
            }
        });
        if (options.seconds() > 0) {
            Timer end = new Timer((int) (options.seconds() * 1000), tick -> frame.dispose());
            end.setRepeats(false);
            end.start();
        }
        frame.setVisible(true);
        // Started only now, so that the first reports find the pad on the screen.
        start(stream);
        if (options.commands()) {
            // Answered on the event thread, after the batches handed to it before.
            readCommandsAside(() -> SwingUtilities.invokeLater(() -> System.out.println(pad.newest())),
                    () -> SwingUtilities.invokeLater(frame::dispose));
        }
    }
}
