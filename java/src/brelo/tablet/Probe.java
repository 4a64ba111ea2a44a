package brelo.tablet;

import java.io.PrintStream;
import java.util.LinkedHashSet;
import java.util.Locale;
import java.util.Set;
import java.util.StringJoiner;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * The main class of {@code scribix.jar}: shows whether the pen's position and pressure
 * reach a Java program.
 *
 * <pre>
 * java -jar scribix.jar [--seconds N]
 * </pre>
 *
 * <p>It says whether a Wintab driver answers, opens the tablet context, then prints a
 * line per new packet (x, y, z, the pressure, its span, a bar and a percentage of the
 * span, azimuth, altitude, and the cursor: {@code tip} or {@code eraser} by the convention
 * of common drivers, see {@link TabletPacket#isPenTip()}, and its number). It runs until
 * interrupted (Ctrl-C) or for {@code --seconds N} (reading at least once, however short N is
 * and however late the program got to its first read), then prints a summary: how many packets
 * it read, from which cursors, and the pressure range they reached. It polls every
 * {@value #POLL_MILLIS} ms; as {@link Scribix#readPacket(int[])} reports only the newest
 * packet, packets queued between two polls show as one.
 *
 * <p>On a terminal the packet line is redrawn in place; when the output goes to a pipe or
 * a file ({@code System.console()} is {@code null}) every packet gets a line of its own,
 * without carriage returns or escape codes.
 *
 * <p>Exit status: 0 after the summary (ended by Ctrl-C, the JVM's own status for the
 * signal, such as 130), 1 when the tablet context could not be opened
 * (the exception's message is printed), 2 for arguments it does not understand, 3 when
 * the native library could not be loaded (the error's message is printed).
 */
public final class Probe {
    static final int OK = 0;
    static final int CONTEXT_REFUSED = 1;
    static final int BAD_ARGUMENTS = 2;
    static final int NO_LIBRARY = 3;

    static final int POLL_MILLIS = 5;
    static final int BAR_WIDTH = 20;
    /**
     * How long Ctrl-C waits for the summary: far longer than a loaded machine takes to print
     * it; only a driver that never returns keeps the JVM that long.
     */
    static final int SHUTDOWN_WAIT_SECONDS = 20;

    static final String USAGE = "Usage: java -jar scribix.jar [--seconds N]" + System.lineSeparator()
            + "Prints what the pen sends, a line per packet, until Ctrl-C or for N seconds.";
    // At most 79 characters for the common widths, so a line drawn in place on an 80-column
    // terminal never wraps; the header shares the line's column widths.
    private static final String LINE_FORMAT = "%6d %6d %4d %6d/%-5d [%s] %3d%% %4d %4d  %s";
    static final String HEADER = String.format(Locale.ROOT, "%6s %6s %4s %6s/%-5s %-" + (BAR_WIDTH + 2)
            + "s %4s %4s %4s  %s", "x", "y", "z", "press", "span",
            "[0%" + " ".repeat(BAR_WIDTH - 6) + "100%]", "", "azim", "alt", "cursor");

    private final PrintStream out;
    private final boolean terminal;
    private final int[] buffer = new int[TabletPacket.ARRAY_LENGTH];
    /** On a terminal: the length of the packet line drawn in place, 0 while there is none. */
    private int drawnLength;

    private long packetsRead;
    private int lowestPressure = Integer.MAX_VALUE;
    private int highestPressure = Integer.MIN_VALUE;
    private TabletPacket mostPressed;
    private final Set<String> cursorsSeen = new LinkedHashSet<>();

    Probe(PrintStream out, boolean terminal) {
        this.out = out;
        this.terminal = terminal;
    }

    /**
     * Runs the probe and exits with its status; a shutdown hook lets Ctrl-C end it with
     * the summary.
     *
     * @param args {@code --seconds N} to stop after N seconds (decimals allowed), or
     *     {@code --help}
     */
    public static void main(String[] args) {
        AtomicBoolean stop = new AtomicBoolean();
        CountDownLatch finished = new CountDownLatch(1);
        Thread stopOnShutdown = new Thread(() -> {
            stop.set(true);
            try {
                finished.await(SHUTDOWN_WAIT_SECONDS, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }, "scribix-probe-shutdown");
        Runtime.getRuntime().addShutdownHook(stopOnShutdown);
        int status;
        try {
            status = run(args, System.out, System.err, System.console() != null, stop);
        } finally {
            finished.countDown();
        }
        try {
            Runtime.getRuntime().removeShutdownHook(stopOnShutdown);
        } catch (IllegalStateException shuttingDown) {
            return; // Ctrl-C: the JVM is exiting already, and System.exit would block.
        }
        System.exit(status);
    }

    /** The whole probe, from the arguments to the summary; returns the exit status. */
    static int run(String[] args, PrintStream out, PrintStream err, boolean terminal, AtomicBoolean stop) {
        Options options;
        try {
            options = Options.parse(args);
        } catch (IllegalArgumentException badArguments) {
            err.println(badArguments.getMessage());
            err.println(USAGE);
            return BAD_ARGUMENTS;
        }
        if (options.help()) {
            out.println(USAGE);
            return OK;
        }
        double seconds = options.seconds();
        Probe probe = new Probe(out, terminal);
        int opened = probe.open(err);
        if (opened != OK) {
            return opened;
        }
        out.println(Double.isInfinite(seconds)
                ? "Move the pen over the tablet and press it; Ctrl-C ends."
                : "Move the pen over the tablet and press it; ends after "
                        + formatSeconds(seconds) + " s or on Ctrl-C.");
        out.println(HEADER);
        try {
            probe.pollUntil(seconds, stop);
        } finally {
            probe.finish();
        }
        return OK;
    }

    /** The command line: {@code --help}, or how long to run (infinite without {@code --seconds}). */
    record Options(boolean help, double seconds) {
        /** @throws IllegalArgumentException saying what is wrong with the arguments */
        static Options parse(String[] args) {
            double seconds = Double.POSITIVE_INFINITY;
            for (int i = 0; i < args.length; i++) {
                switch (args[i]) {
                    case "--help", "-h" -> {
                        return new Options(true, seconds);
                    }
                    case "--seconds" -> {
                        if (i + 1 == args.length) {
                            throw new IllegalArgumentException("--seconds needs a number of seconds");
                        }
                        String value = args[++i];
                        try {
                            seconds = Double.parseDouble(value);
                        } catch (NumberFormatException notANumber) {
                            seconds = Double.NaN;
                        }
                        if (!(seconds >= 0) || Double.isInfinite(seconds)) {
                            throw new IllegalArgumentException(
                                    "--seconds takes a number of seconds, 0 or more; not " + value);
                        }
                    }
                    default -> throw new IllegalArgumentException("Unknown argument: " + args[i]);
                }
            }
            return new Options(false, seconds);
        }
    }

    /**
     * Says whether a driver answers and opens the tablet context.
     *
     * @return {@link #OK}, or the exit status after printing why the context is not open
     */
    int open(PrintStream err) {
        try {
            out.println(Scribix.tabletAvailable() ? "A tablet driver answers." : "No tablet driver answers.");
        } catch (UnsatisfiedLinkError | NoClassDefFoundError notLoaded) {
            err.println(notLoaded.getMessage());
            return NO_LIBRARY;
        }
        try {
            Scribix.initializeTablet();
        } catch (ScribixException refused) {
            err.println(refused.getMessage());
            return CONTEXT_REFUSED;
        }
        out.println("Tablet context opened.");
        return OK;
    }

    /** Polls until stopped or {@code seconds} have passed, and at least once: what is queued is read. */
    private void pollUntil(double seconds, AtomicBoolean stop) {
        long start = System.nanoTime();
        long duration = Double.isInfinite(seconds) ? Long.MAX_VALUE : (long) (seconds * 1e9);
        do {
            poll();
            try {
                Thread.sleep(POLL_MILLIS);
            } catch (InterruptedException interrupted) {
                Thread.currentThread().interrupt();
                return;
            }
        } while (!stop.get() && System.nanoTime() - start < duration);
    }

    /**
     * Reads once and prints the packet when there is a new one.
     *
     * @return whether there was one
     */
    boolean poll() {
        if (!Scribix.readPacket(buffer)) {
            return false;
        }
        TabletPacket packet = TabletPacket.from(buffer);
        packetsRead++;
        lowestPressure = Math.min(lowestPressure, packet.pressure());
        highestPressure = Math.max(highestPressure, packet.pressure());
        if (mostPressed == null || packet.pressureFraction() > mostPressed.pressureFraction()) {
            mostPressed = packet;
        }
        cursorsSeen.add(describeCursor(packet));
        String line = formatPacket(packet);
        if (terminal) {
            // Padding wipes what a longer previous line left; no escape codes, which the
            // Windows console would print as they are.
            out.print("\r" + line + " ".repeat(Math.max(0, drawnLength - line.length())));
            out.flush();
            drawnLength = line.length();
        } else {
            out.println(line);
        }
        return true;
    }

    /** Ends the line drawn in place, prints the summary and closes the tablet context. */
    void finish() {
        if (drawnLength > 0) {
            out.println();
            drawnLength = 0;
        }
        for (String line : summary()) {
            out.println(line);
        }
        Scribix.closeTablet();
    }

    String[] summary() {
        if (packetsRead == 0) {
            return new String[] {
                "No packet arrived: hold the pen over the tablet, or press it, while the probe runs."
            };
        }
        StringJoiner cursors = new StringJoiner(", ");
        cursorsSeen.forEach(cursors::add);
        String packets = packetsRead + (packetsRead == 1 ? " packet" : " packets")
                + " read, from " + cursors + ".";
        String range = "Pressure from " + lowestPressure + " to " + highestPressure;
        if (mostPressed.pressureFraction() > 0) {
            return new String[] {
                packets,
                range + "; at most " + percent(mostPressed) + "% of its span (" + mostPressed.pressure()
                        + " of " + mostPressed.pressureSpan() + "): pressure reaches the program."
            };
        }
        return new String[] {
            packets,
            range + "; it never rose above 0% of its span: press the pen tip on the tablet,"
                    + " or the pressure does not reach the program."
        };
    }

    static String formatPacket(TabletPacket packet) {
        int filled = (int) (packet.pressureFraction() * BAR_WIDTH);
        String bar = "#".repeat(filled) + "-".repeat(BAR_WIDTH - filled);
        return String.format(Locale.ROOT, LINE_FORMAT,
                packet.x(), packet.y(), packet.z(), packet.pressure(), packet.pressureSpan(),
                bar, percent(packet), packet.azimuth(), packet.altitude(), describeCursor(packet));
    }

    /** "tip 1", "eraser 2", or "cursor 3" for a cursor the convention does not name. */
    static String describeCursor(TabletPacket packet) {
        String kind = packet.isPenTip() ? "tip " : packet.isEraser() ? "eraser " : "cursor ";
        return kind + Integer.toUnsignedString(packet.cursor());
    }

    /** Rounded down, so 100% means the span was reached. */
    private static int percent(TabletPacket packet) {
        return (int) (packet.pressureFraction() * 100);
    }

    private static String formatSeconds(double seconds) {
        return seconds == Math.rint(seconds)
                ? Long.toString((long) seconds)
                : Double.toString(seconds);
    }
}
