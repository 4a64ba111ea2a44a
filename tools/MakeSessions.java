import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.function.DoubleUnaryOperator;

/**
 * Writes the sample pen sessions (format: docs/session-format.md) into a folder:
 *
 * <pre>java tools/MakeSessions.java sessions/</pre>
 *
 * <p>The tablet is the simulated driver's default one. Every value comes from fixed
 * formulas evaluated with StrictMath, so every run writes the same bytes on any machine,
 * and the committed files in sessions/ are checked against a fresh run.
 */
public final class MakeSessions {
    static final int PRESSURE_MAX = 1023;
    static final int TIP = 1;
    static final int ERASER = 2;
    static final int RELEASE_MARK = 20;
    static final int PRESS_MARK = 30;
    static final int PACKETS_PER_SECOND = 140;

    private MakeSessions() {}

    public static void main(String[] args) throws IOException {
        if (args.length != 1) {
            System.err.println("usage: java tools/MakeSessions.java <folder>");
            System.exit(2);
        }
        Path folder = Path.of(args[0]);
        Files.createDirectories(folder);
        write(folder.resolve("signature.session"), signature());
        write(folder.resolve("eraser-pass.session"), eraserPass());
        write(folder.resolve("light-touch.session"), lightTouch());
        write(folder.resolve("sketch.session"), sketch());
    }

    static void write(Path file, Session session) throws IOException {
        Files.write(file, session.text().getBytes(StandardCharsets.US_ASCII));
        System.out.println("wrote " + file + " (" + session.packets() + " packets)");
    }

    /** A name written with the pen tip: five strokes, then an underline. */
    static Session signature() {
        Session session = new Session(
                "A signature written with the pen tip (cursor 1): a capital, a run of loops, a",
                "tall letter, a dot, and after the pen leaves the tablet briefly an underline.",
                "Pressure rises and falls along each stroke; between strokes the pen hovers",
                "with its tip up.");
        writeSignature(session);
        return session;
    }

    static void writeSignature(Session session) {
        Tool pen = new Tool(TIP, 2350, 560);
        session.hover(pen, 650, 330, 600, 400, 18);
        session.stroke(pen, spline(600, 400, 560, 360, 500, 370, 470, 420, 510, 470, 580, 510,
                600, 570, 560, 630, 490, 640, 450, 600), 100, swell(620, 0.12, 0.15, 2, 0.0));
        session.hover(pen, 450, 600, 620, 560, 14);
        session.stroke(pen, loops(620, 560, 260, 24, 4, -20), 170, swell(520, 0.06, 0.08, 4, 1.3));
        session.hover(pen, 880, 540, 930, 560, 10);
        session.stroke(pen, spline(930, 560, 970, 500, 1000, 400, 990, 350, 965, 370, 970, 460,
                990, 580, 985, 680, 955, 720, 940, 690, 975, 620, 1050, 560, 1100, 545), 130,
                swell(760, 0.08, 0.12, 3, 2.1));
        session.hover(pen, 1100, 545, 760, 455, 16);
        session.stroke(pen, spline(760, 455, 761, 456, 762, 456), 8, swell(380, 0.35, 0.4, 0, 0.0));
        session.hover(pen, 762, 456, 700, 430, 6);
        session.outOfProximity(25);
        session.hover(pen, 430, 760, 450, 740, 10);
        session.stroke(pen, spline(450, 740, 700, 715, 950, 705, 1150, 690, 1280, 660), 75,
                swell(700, 0.05, 0.55, 1, 0.4));
        session.hover(pen, 1280, 660, 1350, 620, 15);
    }

    /** The eraser rubbing out part of the signature's area. */
    static Session eraserPass() {
        Session session = new Session(
                "The eraser (cursor 2) rubs out part of the signature's area: it comes in,",
                "scrubs back and forth four times while moving down, and leaves. Pressure",
                "eases at each turn.");
        writeEraserPass(session);
        return session;
    }

    static void writeEraserPass(Session session) {
        Tool eraser = new Tool(ERASER, 550, 600);
        session.hover(eraser, 1200, 380, 720, 470, 24);
        Curve scrub = u -> new double[] {
            910 - 190 * StrictMath.cos(2 * StrictMath.PI * 4 * u),
            470 + 130 * u + 6 * StrictMath.sin(2 * StrictMath.PI * 8 * u)
        };
        DoubleUnaryOperator pressure = u -> envelope(u, 0.05, 0.06)
                * 560 * (1 - 0.22 * StrictMath.cos(2 * StrictMath.PI * 8 * u));
        session.stroke(eraser, scrub, 260, pressure, false);
        session.hover(eraser, 720, 600, 1250, 720, 20);
    }

    /** The signature, then the eraser pass over it: what the sketch pad demo draws. */
    static Session sketch() {
        Session session = new Session(
                "The signature, a pause with the pen away, then the pen turned over: the eraser",
                "rubs out part of it. The sketch pad demo draws this one.");
        writeSignature(session);
        session.outOfProximity(70);
        writeEraserPass(session);
        return session;
    }

    /** Touches so light that the tip is down while pressure is under the press mark. */
    static Session lightTouch() {
        Session session = new Session(
                "A light touch with the pen tip (cursor 1). The tip goes down once pressure",
                "reaches the press mark (30) and up again only below the release mark (20):",
                "the first stroke reaches 30 briefly and then glides at 21..29 with the tip",
                "down, which the library reports as negative pressure. The second stroke",
                "never reaches the press mark (tip up throughout); the third presses firmly,",
                "then eases off to glide below the press mark again before it lifts.");
        Tool pen = new Tool(TIP, 2300, 580);
        session.hover(pen, 560, 430, 600, 500, 15);
        session.stroke(pen, spline(600, 500, 700, 470, 800, 490, 900, 480), 110,
                u -> envelope(u, 0.06, 0.1) * (25 + 3 * StrictMath.sin(2 * StrictMath.PI * 3 * u)
                        + 11 * StrictMath.exp(-square((u - 0.1) / 0.04))));
        session.hover(pen, 900, 480, 620, 600, 14);
        session.stroke(pen, spline(620, 600, 750, 585, 880, 590), 80,
                u -> envelope(u, 0.1, 0.1) * (16 + 4 * StrictMath.sin(2 * StrictMath.PI * 2 * u)));
        session.hover(pen, 880, 590, 640, 680, 12);
        session.stroke(pen, spline(640, 680, 720, 700, 800, 690, 860, 700), 90,
                u -> envelope(u, 0.1, 0.05)
                        * (23 + 160 * StrictMath.exp(-square((u - 0.3) / 0.15))));
        session.hover(pen, 860, 700, 940, 640, 15);
        return session;
    }

    /** A position along a stroke, u from 0 to 1. */
    interface Curve {
        double[] at(double u);
    }

    /** Catmull-Rom spline through the points (x0, y0, x1, y1, ...), evenly in segments. */
    static Curve spline(double... points) {
        int count = points.length / 2;
        return u -> {
            double position = u * (count - 1);
            int segment = Math.min((int) position, count - 2);
            double t = position - segment;
            double[] result = new double[2];
            for (int axis = 0; axis < 2; axis++) {
                double p0 = points[2 * Math.max(segment - 1, 0) + axis];
                double p1 = points[2 * segment + axis];
                double p2 = points[2 * (segment + 1) + axis];
                double p3 = points[2 * Math.min(segment + 2, count - 1) + axis];
                result[axis] = 0.5 * (2 * p1 + (p2 - p0) * t
                        + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t
                        + (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
            }
            return result;
        };
    }

    /** A run of cursive loops above a baseline: a trochoid, rising by {@code rise}. */
    static Curve loops(double x, double y, double width, double radius, int count, double rise) {
        double advance = width / (2 * StrictMath.PI * count);
        return u -> {
            double angle = 2 * StrictMath.PI * count * u;
            return new double[] {
                x + advance * angle - radius * StrictMath.sin(angle),
                y - radius * (1 - StrictMath.cos(angle)) + rise * u
            };
        };
    }

    /** Pressure that rises, swells {@code waves} times around {@code peak}, and falls. */
    static DoubleUnaryOperator swell(
            double peak, double rise, double fall, int waves, double phase) {
        return u -> envelope(u, rise, fall) * peak
                * (1 + 0.15 * StrictMath.sin(2 * StrictMath.PI * waves * u + phase));
    }

    /** 0 at both ends, 1 between a rise over [0, rise] and a fall over [1 - fall, 1]. */
    static double envelope(double u, double rise, double fall) {
        return smoothstep(u / rise) * (1 - smoothstep((u - (1 - fall)) / fall));
    }

    static double smoothstep(double t) {
        double clamped = Math.max(0, Math.min(1, t));
        return clamped * clamped * (3 - 2 * clamped);
    }

    static double square(double value) {
        return value * value;
    }

    /** Slow at both ends of a movement, as a hand is. */
    static double ease(double s) {
        return (1 - StrictMath.cos(StrictMath.PI * s)) / 2;
    }

    /** One end of the pen and its tip switch, with the hysteresis of the cursor's marks. */
    static final class Tool {
        final int cursor;
        final int azimuth;    // tenths of a degree, as the hand holds it
        final int altitude;
        boolean down;

        Tool(int cursor, int azimuth, int altitude) {
            this.cursor = cursor;
            this.azimuth = azimuth;
            this.altitude = altitude;
        }

        int buttons(int pressure) {
            if (pressure >= PRESS_MARK) {
                down = true;
            } else if (pressure < RELEASE_MARK) {
                down = false;
            }
            return down ? 1 : 0;
        }
    }

    /** The text of one session file, written packet by packet at 140 packets a second. */
    static final class Session {
        private final StringBuilder text = new StringBuilder();
        private int slot;       // packet slots since the start, including those out of proximity
        private int packets;

        Session(String... description) {
            text.append("# Generated by tools/MakeSessions.java: edit that program, ")
                    .append("not this file.\n");
            for (String line : description) {
                text.append("# ").append(line).append('\n');
            }
            text.append("scribix-session 1\n");
            text.append("axis pressure 0 ").append(PRESSURE_MAX).append('\n');
            text.append("# cursor <number> button <normal-pressure button> map <button map>")
                    .append(" marks <release> <press>\n");
            cursor(TIP, "pen tip");
            cursor(ERASER, "eraser");
            text.append("# packet <ms> <cursor> <buttons> <x> <y> <z> <pressure> <azimuth>")
                    .append(" <altitude>\n");
        }

        private void cursor(int number, String name) {
            text.append("cursor ").append(number).append(" button 0 map");
            for (int i = 0; i < 32; i++) {
                text.append(' ').append(i);
            }
            text.append(" marks ").append(RELEASE_MARK).append(' ').append(PRESS_MARK);
            text.append("   # ").append(name).append('\n');
        }

        String text() {
            return text.toString();
        }

        int packets() {
            return packets;
        }

        /** Milliseconds of the current slot: 7 or 8 apart, 140 to the second. */
        private int time() {
            return (int) ((long) slot * 1000 / PACKETS_PER_SECOND);
        }

        void packet(Tool tool, double x, double y, double pressure) {
            int level = (int) Math.max(0, Math.min(PRESSURE_MAX, Math.round(pressure)));
            int time = time();
            double seconds = time / 1000.0;
            // The hand sways slowly, turns the pen a little across the page, and tilts it
            // as it presses.
            long azimuth = Math.round(tool.azimuth
                    + 80 * StrictMath.sin(2 * StrictMath.PI * seconds / 1.9) + 0.05 * (x - 860));
            long altitude = Math.round(tool.altitude
                    + 25 * StrictMath.sin(2 * StrictMath.PI * seconds / 2.7) - level / 40.0);
            text.append("packet ").append(time).append(' ').append(tool.cursor).append(' ')
                    .append(tool.buttons(level)).append(' ').append(Math.round(x)).append(' ')
                    .append(Math.round(y)).append(" 0 ").append(level).append(' ')
                    .append(Math.floorMod(azimuth, 3600)).append(' ').append(altitude).append('\n');
            slot++;
            packets++;
        }

        /** In proximity without touching: from one point to another, no pressure. */
        void hover(Tool tool, double fromX, double fromY, double toX, double toY, int count) {
            for (int i = 0; i < count; i++) {
                double s = ease(count == 1 ? 1 : (double) i / (count - 1));
                packet(tool, fromX + (toX - fromX) * s, fromY + (toY - fromY) * s, 0);
            }
        }

        void stroke(Tool tool, Curve curve, int count, DoubleUnaryOperator pressure) {
            stroke(tool, curve, count, pressure, true);
        }

        /** Along the curve, eased or at an even pace; pressure by the stroke's progress. */
        void stroke(
                Tool tool, Curve curve, int count, DoubleUnaryOperator pressure, boolean eased) {
            for (int i = 0; i < count; i++) {
                double u = (double) i / (count - 1);
                double[] point = curve.at(eased ? ease(u) : u);
                packet(tool, point[0], point[1], pressure.applyAsDouble(u));
            }
        }

        /** The pen away from the tablet: time passes, no packets. */
        void outOfProximity(int count) {
            slot += count;
        }
    }
}
