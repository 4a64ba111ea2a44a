package brelo.tablet.demo;

import brelo.tablet.Scribix;
import brelo.tablet.ScribixException;
import brelo.tablet.TabletPacket;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.GraphicsEnvironment;
import java.awt.RenderingHints;
import java.awt.Toolkit;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.awt.geom.Line2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.util.Locale;
import javax.imageio.ImageIO;
import javax.swing.JComponent;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;
import javax.swing.Timer;

/**
 * A pressure sketch pad: polls {@link Scribix#readPacket(int[])} every few milliseconds
 * and draws strokes whose width follows the pressure over its span; the eraser rubs out.
 *
 * <p>The whole desktop is mapped onto the pad, as the driver's default system context maps
 * the tablet onto the desktop: a stroke across the tablet crosses the pad, wherever its
 * window is. With a display it opens a window; without one (or with {@code --headless}) it
 * draws the session into a picture, which {@code --png} writes.
 *
 * <pre>
 * java -cp scribix.jar:scribix-demo.jar brelo.tablet.demo.SketchPad
 *     [--headless] [--png FILE] [--seconds N]
 * </pre>
 *
 * <p>Without {@code --seconds}, a headless run ends when the pen has been still for
 * {@value #IDLE_MILLISECONDS} ms after it started to move (the end of a session), and a
 * window stays open until it is closed.
 */
public final class SketchPad {
    static final int POLL_MILLISECONDS = 4;
    static final int IDLE_MILLISECONDS = 1500;
    static final int NO_PEN_MILLISECONDS = 15000;
    static final float THINNEST = 1.0f;
    static final float WIDEST = 14.0f;      // at full pressure, in canvas pixels
    static final float ERASER_WIDEST = 40.0f;
    static final Color PAPER = Color.WHITE;
    static final Color INK = new Color(0x1B, 0x2A, 0x49);

    private final BufferedImage canvas;
    private final Graphics2D pen;
    private final double scaleX;
    private final double scaleY;
    private final int[] buffer = new int[TabletPacket.ARRAY_LENGTH];
    private double lastX;
    private double lastY;
    private boolean strokeGoing;
    private int lastCursor;
    private long packets;
    private long lastPacketAt;

    /** A pad of {@code width} by {@code height} pixels showing a desktop of the given size. */
    SketchPad(int width, int height, Dimension desktop) {
        canvas = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        pen = canvas.createGraphics();
        pen.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        pen.setRenderingHint(RenderingHints.KEY_STROKE_CONTROL, RenderingHints.VALUE_STROKE_PURE);
        pen.setColor(PAPER);
        pen.fillRect(0, 0, width, height);
        scaleX = width / desktop.getWidth();
        scaleY = height / desktop.getHeight();
    }

    BufferedImage canvas() {
        return canvas;
    }

    long packets() {
        return packets;
    }

    /** Takes what the driver has and draws it; true when there was a packet. */
    boolean poll() {
        if (!Scribix.readPacket(buffer)) {
            return false;
        }
        draw(TabletPacket.from(buffer));
        return true;
    }

    /**
     * Draws one packet: a segment from the previous one while the same tool keeps pressing,
     * as wide as the pressure is strong; nothing while it hovers.
     */
    void draw(TabletPacket packet) {
        packets++;
        lastPacketAt = System.nanoTime();
        double x = packet.x() * scaleX;
        double y = packet.y() * scaleY;
        double pressure = packet.pressureFraction();
        if (pressure <= 0) {
            strokeGoing = false;   // hovering, or lifted: the next touch starts a new stroke
            return;
        }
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

    /** Whether a headless run is over: the pen went still, or never came. */
    boolean finished(long startedAt, long now) {
        if (packets == 0) {
            return now - startedAt > NO_PEN_MILLISECONDS * 1_000_000L;
        }
        return now - lastPacketAt > IDLE_MILLISECONDS * 1_000_000L;
    }

    void writePng(File file) {
        try {
            ImageIO.write(canvas, "png", file);
        } catch (IOException e) {
            throw new UncheckedIOException("could not write " + file, e);
        }
    }

    /** The options of one run. */
    record Options(boolean headless, File png, double seconds) {
        static Options parse(String[] args) {
            boolean headless = GraphicsEnvironment.isHeadless();
            File png = null;
            double seconds = 0;
            for (int i = 0; i < args.length; i++) {
                switch (args[i]) {
                    case "--headless":
                        headless = true;
                        break;
                    case "--png":
                        png = new File(value(args, ++i, "--png"));
                        break;
                    case "--seconds":
                        seconds = Double.parseDouble(value(args, ++i, "--seconds"));
                        break;
                    default:
                        throw new IllegalArgumentException("unknown option " + args[i]
                                + "; usage: SketchPad [--headless] [--png FILE] [--seconds N]");
                }
            }
            if (headless && png == null) {
                png = new File("sketch.png");
            }
            return new Options(headless, png, seconds);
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

    /** Opens the context, or ends the program with the driver's refusal. */
    static void openContext() {
        try {
            Scribix.initializeTablet();
        } catch (ScribixException e) {
            System.err.println(e.getMessage());
            System.exit(1);
        }
    }

    static void runHeadless(Options options) throws InterruptedException {
        SketchPad pad = new SketchPad(HEADLESS_WIDTH, HEADLESS_HEIGHT, HEADLESS_DESKTOP);
        openContext();
        long startedAt = System.nanoTime();
        long deadline = startedAt + (long) (options.seconds() * 1e9);
        try {
            while (options.seconds() > 0 ? System.nanoTime() < deadline
                                         : !pad.finished(startedAt, System.nanoTime())) {
                pad.poll();
                Thread.sleep(POLL_MILLISECONDS);
            }
        } finally {
            Scribix.closeTablet();
        }
        pad.writePng(options.png());
        System.out.printf(Locale.ROOT, "Drew %d packets; the picture is %s%n", pad.packets(),
                options.png().getAbsolutePath());
    }

    static void openWindow(Options options) {
        Dimension desktop = Toolkit.getDefaultToolkit().getScreenSize();
        int width = Math.max(320, desktop.width / 2);
        int height = Math.max(180, desktop.height / 2);
        SketchPad pad = new SketchPad(width, height, desktop);
        JComponent view = new JComponent() {
            private static final long serialVersionUID = 1L;

            @Override
            protected void paintComponent(Graphics g) {
                g.drawImage(pad.canvas(), 0, 0, null);
            }
        };
        view.setPreferredSize(new Dimension(width, height));
        JFrame frame = new JFrame("Scribix sketch pad");
        frame.setDefaultCloseOperation(JFrame.DISPOSE_ON_CLOSE);
        frame.add(view);
        frame.pack();
        frame.setResizable(false);

        // Polled on the event thread: the pad is drawn only there, and the native calls
        // are serialised by Scribix anyway.
        Timer poll = new Timer(POLL_MILLISECONDS, tick -> {
            if (pad.poll()) {
                view.repaint();
            }
        });
        frame.addWindowListener(new WindowAdapter() {
            @Override
            public void windowClosed(WindowEvent e) {
                poll.stop();
                Scribix.closeTablet();
                if (options.png() != null) {
                    pad.writePng(options.png());
                    System.out.println("The picture is " + options.png().getAbsolutePath());
                }
                System.out.printf(Locale.ROOT, "Drew %d packets.%n", pad.packets());
            }
        });
        if (options.seconds() > 0) {
            Timer end = new Timer((int) (options.seconds() * 1000), tick -> frame.dispose());
            end.setRepeats(false);
            end.start();
        }
        frame.setVisible(true);
        // Opened only now, so that the first packets find the pad ready to draw them.
        openContext();
        poll.start();
    }
}
