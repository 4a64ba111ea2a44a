package brelo.tablet.internal.stream;

import static brelo.tablet.internal.stream.PenWorld.MS;
import static brelo.tablet.internal.stream.VirtualDesktop.monitor;

import brelo.tablet.internal.stream.PenWorld.Frame;
import brelo.tablet.internal.stream.VirtualDesktop.Awt;
import brelo.tablet.internal.stream.VirtualDesktop.Monitor;
import java.awt.Rectangle;
import java.awt.geom.AffineTransform;
import java.awt.geom.NoninvertibleTransformException;
import java.awt.geom.Point2D;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;
import java.util.stream.Stream;

/**
 * Desktops of one, two and three screens as the JDK lays them out, and the pen's tours over
 * them: each screen in turn, all over the tablet, through the space that maps to no screen,
 * a screen added and removed. Each tour is a world for the stream's own loop in virtual time
 * ({@link PenWorld}); the tests run behaviours over every tour, and the desktops benchmark
 * prints each one's figures.
 */
public final class DesktopTours {
    private DesktopTours() {}

    static final int RATE = 200;
    static final long START = 100 * MS;

    static final VirtualDesktop ONE_SCREEN = VirtualDesktop.oneScreen();
    /** Windows: a laptop at 200 % (primary) with a monitor right of it: a gap in AWT's x. */
    static final VirtualDesktop LAPTOP_LEFT = new VirtualDesktop(
            "laptop 2560×1600 at 200 % (primary), monitor 1920×1080 at 100 % right of it", Awt.WINDOWS,
            List.of(monitor(0, 0, 2560, 1600, 2), monitor(2560, 0, 1920, 1080, 1)));
    static final VirtualDesktop LAPTOP_RIGHT = new VirtualDesktop(
            "monitor 1920×1080 at 100 % (primary), laptop 2560×1600 at 200 % right of it", Awt.WINDOWS,
            List.of(monitor(0, 0, 1920, 1080, 1), monitor(1920, 0, 2560, 1600, 2)));
    static final VirtualDesktop LAPTOP_150_RIGHT = new VirtualDesktop(
            "monitor 1920×1080 at 100 % (primary), laptop 2880×1800 at 150 % right of it", Awt.WINDOWS,
            List.of(monitor(0, 0, 1920, 1080, 1), monitor(1920, 0, 2880, 1800, 1.5)));
    /** Windows: a laptop above the monitor: a gap in AWT's y. */
    static final VirtualDesktop LAPTOP_ABOVE = new VirtualDesktop(
            "monitor 1920×1080 at 100 % (primary), laptop 2560×1600 at 200 % above it", Awt.WINDOWS,
            List.of(monitor(0, 0, 1920, 1080, 1), monitor(-320, -1600, 2560, 1600, 2)));
    static final VirtualDesktop LAPTOP_125_LEFT = new VirtualDesktop(
            "laptop 1920×1200 at 125 % (primary), monitor 2560×1440 at 100 % right of it", Awt.WINDOWS,
            List.of(monitor(0, 0, 1920, 1200, 1.25), monitor(1920, 0, 2560, 1440, 1)));
    static final VirtualDesktop THREE_SCREENS = new VirtualDesktop(
            "monitor 1920×1080 at 100 %, laptop 3840×2160 at 200 % (primary), monitor 1280×1024 at 100 %",
            Awt.WINDOWS, List.of(monitor(0, 0, 3840, 2160, 2), monitor(-1920, 0, 1920, 1080, 1),
                    monitor(3840, 0, 1280, 1024, 1)));
    static final VirtualDesktop TWO_HEIGHTS_WINDOWS = new VirtualDesktop(
            "monitor 1920×1200 (primary), monitor 1920×1080 right of it, both at 100 %", Awt.WINDOWS,
            List.of(monitor(0, 0, 1920, 1200, 1), monitor(1920, 0, 1920, 1080, 1)));
    /** X11 with Xinerama, as the end-to-end tests run it. */
    static final VirtualDesktop TWO_HEIGHTS_X11 = new VirtualDesktop(
            "X11: 1024×768, and 1280×1024 right of it", Awt.X11,
            List.of(monitor(0, 0, 1024, 768, 1), monitor(1024, 0, 1280, 1024, 1)));
    static final VirtualDesktop TWO_HEIGHTS_X11_SCALED = new VirtualDesktop(
            "X11 at 200 % (GDK_SCALE=2): 2048×1536, and 2560×2048 right of it", Awt.X11,
            List.of(monitor(0, 0, 2048, 1536, 2), monitor(2048, 0, 2560, 2048, 2)));

    /** Where the pen is in device pixels at a fraction of a leg, and whether it presses. */
    interface Leg {
        Point2D.Double at(double fraction);
    }

    /** A part of a tour: a leg the pen takes in {@code seconds}. */
    record Part(double seconds, Leg leg) {}

    /**
     * One tour: a desktop, the pen's way over it in device pixels, what else happens
     * meanwhile (a screen added, say), and whether it stays over every screen long enough
     * to learn it (a tour all over the tablet may only touch a screen's corner).
     */
    public record Tour(String name, VirtualDesktop desktop, List<Part> parts, Consumer<PenWorld> meanwhile,
            boolean learnsEveryScreen) {
        Tour(String name, VirtualDesktop desktop, List<Part> parts, boolean learnsEveryScreen) {
            this(name, desktop, parts, world -> {}, learnsEveryScreen);
        }

        double seconds() {
            return parts.stream().mapToDouble(Part::seconds).sum();
        }

        /** The pen's frames at {@link #RATE}, in the tablet's units of the desktop it starts on. */
        List<Frame> frames() {
            AffineTransform deviceToTablet;
            try {
                deviceToTablet = desktop.tabletOverTheDesktop().createInverse();
            } catch (NoninvertibleTransformException e) {
                throw new AssertionError(e);
            }
            List<Frame> frames = new ArrayList<>();
            long at = START;
            for (Part part : parts) {
                int count = (int) Math.round(RATE * part.seconds());
                for (int i = 0; i < count; i++) {
                    Point2D tablet = deviceToTablet.transform(part.leg().at(i / (double) count), null);
                    frames.add(new Frame(at, (int) Math.round(tablet.getX()), (int) Math.round(tablet.getY()), 0));
                    at += 1_000_000_000L / RATE;
                }
            }
            return frames;
        }

        /** The world of this tour: the pen's frames over the desktop, and 100 ms after them. */
        public PenWorld world() {
            PenWorld world = new PenWorld(frames(), START + Math.round(seconds() * 1e9) + 100 * MS).on(desktop);
            meanwhile.accept(world);
            return world;
        }

        @Override
        public String toString() {
            return desktop.name() + ": " + name;
        }
    }

    /**
     * {@code seconds} hovering all over a screen, never resting: a Lissajous figure over its
     * middle 70 %, as the pen's ALL_OVER crosses the tablet (1.5 and 1 cycles a second).
     */
    static Part allOver(Rectangle area, double seconds) {
        return allOver(area, seconds, 0.7);
    }

    /** The same over the middle {@code reach} of a rectangle. */
    static Part allOver(Rectangle area, double seconds, double reach) {
        return new Part(seconds, f -> new Point2D.Double(
                area.getCenterX() + reach / 2 * area.width * Math.sin(2 * Math.PI * 1.5 * seconds * f),
                area.getCenterY() + reach / 2 * area.height * Math.cos(2 * Math.PI * seconds * f)));
    }

    static Rectangle area(Monitor monitor) {
        return new Rectangle(monitor.x(), monitor.y(), monitor.width(), monitor.height());
    }

    /** A straight line from one place to another. */
    static Leg line(Point2D from, Point2D to) {
        return f -> new Point2D.Double(from.getX() + (to.getX() - from.getX()) * f,
                from.getY() + (to.getY() - from.getY()) * f);
    }

    /** Where {@link #allOver} starts on a rectangle. */
    static Point2D.Double startOf(Rectangle area) {
        return allOver(area, 1).leg().at(0);
    }

    /** 1.5 s over each screen of {@code order} in turn, crossing between them in 150 ms. */
    static List<Part> visits(VirtualDesktop desktop, List<Integer> order) {
        List<Part> parts = new ArrayList<>();
        for (int v = 0; v < order.size(); v++) {
            Rectangle screen = area(desktop.monitors().get(order.get(v)));
            if (v > 0) {
                parts.add(new Part(0.15, line(startOf(area(desktop.monitors().get(order.get(v - 1)))),
                        startOf(screen))));
            }
            parts.add(allOver(screen, 1.5));
        }
        return parts;
    }

    /** Each screen in turn, there and back, so that every screen is visited again. */
    static Tour eachInTurn(VirtualDesktop desktop) {
        int screens = desktop.monitors().size();
        List<Integer> order = switch (screens) {
            case 1 -> List.of(0);
            case 2 -> List.of(0, 1, 0, 1);
            default -> Stream.concat(Stream.iterate(0, i -> i < screens, i -> i + 1),
                    Stream.iterate(screens - 2, i -> i >= 0, i -> i - 1)).toList();
        };
        return new Tour("each screen in turn", desktop, visits(desktop, order), true);
    }

    /** Four seconds all over the tablet but its edges, over every screen and the space between. */
    static Tour allOverTheTablet(VirtualDesktop desktop) {
        return new Tour("all over the tablet", desktop, List.of(allOver(desktop.deviceBounds(), 4, 0.9)), false);
    }

    /**
     * Over the first screen, then 1.2 s hovering all over {@code deadZone}, where the tablet
     * maps to no screen, then back: over each of the first two screens in turn.
     */
    static Tour throughTheDeadZone(VirtualDesktop desktop, Rectangle deadZone) {
        Point2D.Double dead = startOf(deadZone);
        Point2D.Double first = startOf(area(desktop.monitors().get(0)));
        List<Part> parts = new ArrayList<>(visits(desktop, List.of(0)));
        parts.add(new Part(0.15, line(first, dead)));
        parts.add(allOver(deadZone, 1.2));
        parts.add(new Part(0.15, line(dead, first)));
        parts.addAll(visits(desktop, List.of(0, 1, 0, 1)));
        return new Tour("1.2 s where the tablet maps to no screen, then back", desktop, parts, true);
    }

    /**
     * All over the tablet for 6 s on one screen; at 2 s a second screen is added right of it
     * (the tablet then maps over both), at 4 s it is taken away again.
     */
    static Tour aScreenAddedAndRemoved() {
        VirtualDesktop one = new VirtualDesktop("monitor 1920×1080", Awt.WINDOWS,
                List.of(monitor(0, 0, 1920, 1080, 1)));
        VirtualDesktop two = new VirtualDesktop("monitor 1920×1080, laptop 2560×1600 at 200 % right of it",
                Awt.WINDOWS, List.of(monitor(0, 0, 1920, 1080, 1), monitor(1920, 0, 2560, 1600, 2)));
        return new Tour("a laptop at 200 % added at 2 s and taken away at 4 s, all over the tablet", one,
                List.of(allOver(one.deviceBounds(), 6, 0.9)), world -> {
                    world.change(START + 2000 * MS, two, two.tabletOverTheDesktop());
                    world.change(START + 4000 * MS, one, one.tabletOverTheDesktop());
                }, true);
    }

    /**
     * Each screen of {@link #LAPTOP_LEFT} in turn; while the pen is over the monitor, the
     * laptop goes from 200 % to 150 % (its device pixels, and where the tablet maps, stay).
     */
    static Tour aScaleChanged() {
        VirtualDesktop at150 = new VirtualDesktop("laptop 2560×1600 at 150 % (primary), monitor 1920×1080 at 100 %"
                + " right of it", Awt.WINDOWS, List.of(monitor(0, 0, 2560, 1600, 1.5), monitor(2560, 0, 1920, 1080, 1)));
        Tour turns = eachInTurn(LAPTOP_LEFT);
        return new Tour("each screen in turn, the laptop set from 200 % to 150 % while the pen is over the monitor",
                LAPTOP_LEFT, turns.parts(), world -> world.change(START + 2400 * MS, at150,
                        at150.tabletOverTheDesktop()), true);
    }

    /** Every tour, the desktops of the figures first. */
    public static Stream<Tour> all() {
        List<VirtualDesktop> two = List.of(LAPTOP_LEFT, LAPTOP_150_RIGHT, LAPTOP_RIGHT, LAPTOP_ABOVE, LAPTOP_125_LEFT,
                TWO_HEIGHTS_WINDOWS, TWO_HEIGHTS_X11, TWO_HEIGHTS_X11_SCALED);
        List<Tour> tours = new ArrayList<>();
        tours.add(eachInTurn(ONE_SCREEN));
        tours.add(allOverTheTablet(ONE_SCREEN));
        for (VirtualDesktop desktop : two) {
            tours.add(eachInTurn(desktop));
            tours.add(allOverTheTablet(desktop));
        }
        tours.add(eachInTurn(THREE_SCREENS));
        tours.add(allOverTheTablet(THREE_SCREENS));
        tours.add(throughTheDeadZone(TWO_HEIGHTS_X11, new Rectangle(0, 768, 1024, 256)));
        tours.add(throughTheDeadZone(TWO_HEIGHTS_WINDOWS, new Rectangle(1920, 1080, 1920, 120)));
        tours.add(throughTheDeadZone(LAPTOP_LEFT, new Rectangle(2560, 1080, 1920, 520)));
        tours.add(aScreenAddedAndRemoved());
        tours.add(aScaleChanged());
        return tours.stream();
    }
}
