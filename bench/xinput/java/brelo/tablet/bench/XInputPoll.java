package brelo.tablet.bench;

import brelo.tablet.Scribix;
import brelo.tablet.ScribixException;
import java.util.Arrays;
import java.util.Locale;

/**
 * The cost of readPacket on an empty queue through the X Input driver, from Java, beside
 * native methods that do the least an empty poll needs: nothing (the JNI call alone), and
 * one xcb_poll_for_event on an X connection of their own (one non-blocking read of the
 * socket). Warm-up first, then the median of several timed rounds, all in this one JVM.
 * The JVM must load libscribix.so from a folder that holds the X Input driver beside it,
 * with DISPLAY on an X server that has a pen tablet.
 */
public final class XInputPoll {
    static {
        System.loadLibrary("scribix_xinputbench");
    }

    /** Opens the baselines' own X connection; null, or why it could not. */
    static native String openConnection();

    static native void closeConnection();

    static native void empty();

    static native boolean pollOnce();

    // The same, synchronized on the class as Scribix's methods are.
    static synchronized native void emptySynchronized();

    static synchronized native boolean pollOnceSynchronized();

    // A poll reads the socket, some hundreds of nanoseconds; an empty native method takes
    // some nanoseconds, so it runs ten times as many calls for a round of similar length.
    private static final int POLLS_PER_ROUND = Integer.getInteger("calls", 200_000);
    private static final int EMPTY_CALLS_PER_ROUND = 10 * POLLS_PER_ROUND;
    private static final int WARM_UP_ROUNDS = Integer.getInteger("warmups", 3);
    private static final int ROUNDS = Integer.getInteger("rounds", 9);

    private interface Calls {
        /** Makes that many calls; returns how many of them found something. */
        long run(int calls);
    }

    private record Case(int calls, Calls loop) {}

    private static long found;

    private XInputPoll() {}

    /**
     * Median nanoseconds per call of each case. The cases take turns round by round, so
     * that a busy spell of the machine falls on all of them alike.
     */
    private static double[] measure(Case... cases) {
        for (int i = 0; i < WARM_UP_ROUNDS; i++) {
            for (Case c : cases) {
                c.loop.run(c.calls);
            }
        }
        double[][] perCall = new double[cases.length][ROUNDS];
        for (int round = 0; round < ROUNDS; round++) {
            for (int i = 0; i < cases.length; i++) {
                long start = System.nanoTime();
                found += cases[i].loop.run(cases[i].calls);
                perCall[i][round] = (System.nanoTime() - start) / (double) cases[i].calls;
            }
        }
        double[] medians = new double[cases.length];
        for (int i = 0; i < cases.length; i++) {
            Arrays.sort(perCall[i]);
            medians[i] = perCall[i][ROUNDS / 2];
        }
        return medians;
    }

    private static void row(String name, double nanoseconds) {
        System.out.printf(Locale.ROOT, "%-48s %8.1f ns/call%n", name, nanoseconds);
    }

    public static void main(String[] args) {
        if (!Scribix.tabletAvailable()) {
            System.err.println("XInputPoll: no tablet: is libscribix.so beside the X Input driver,"
                    + " and DISPLAY on an X server with a pen tablet?");
            System.exit(1);
        }
        String why = openConnection();
        if (why != null) {
            System.err.println("XInputPoll: " + why);
            System.exit(1);
        }
        int[] packet = new int[8];
        try {
            Scribix.initializeTablet();
        } catch (ScribixException e) {
            System.err.println("XInputPoll: " + e.getMessage());
            System.exit(1);
        }
        try {
            double[] medians = measure(
                    new Case(EMPTY_CALLS_PER_ROUND, n -> {
                        for (int i = 0; i < n; i++) { empty(); }
                        return 0;
                    }),
                    new Case(EMPTY_CALLS_PER_ROUND, n -> {
                        for (int i = 0; i < n; i++) { emptySynchronized(); }
                        return 0;
                    }),
                    new Case(POLLS_PER_ROUND, n -> {
                        long got = 0;
                        for (int i = 0; i < n; i++) { got += pollOnce() ? 1 : 0; }
                        return got;
                    }),
                    new Case(POLLS_PER_ROUND, n -> {
                        long got = 0;
                        for (int i = 0; i < n; i++) { got += pollOnceSynchronized() ? 1 : 0; }
                        return got;
                    }),
                    new Case(POLLS_PER_ROUND, n -> {
                        long got = 0;
                        for (int i = 0; i < n; i++) { got += Scribix.readPacket(packet) ? 1 : 0; }
                        return got;
                    }));
            double empty = medians[0];
            double emptySync = medians[1];
            double poll = medians[2];
            double pollSync = medians[3];
            double readEmpty = medians[4];

            System.out.printf(Locale.ROOT,
                    "readPacket on an empty queue through the X Input driver, median of %d rounds"
                            + " of %,d calls (%,d for (a)) (%s %s)%n",
                    ROUNDS, POLLS_PER_ROUND, EMPTY_CALLS_PER_ROUND,
                    System.getProperty("java.vm.name"), System.getProperty("java.vm.version"));
            row("(a) empty static native", empty);
            row("(a) synchronized", emptySync);
            row("(x) native calling xcb_poll_for_event once", poll);
            row("(x) synchronized", pollSync);
            row("readPacket, empty queue", readEmpty);
            if (found != 0) {
                System.out.printf(Locale.ROOT,
                        "(%d calls found an event: the figures include them)%n", found);
            }
            double over = readEmpty - pollSync;
            System.out.printf(Locale.ROOT,
                    "goal: empty poll <= one socket read + JNI call: readPacket %.1f ns vs %.1f ns"
                            + " ((x) synchronized, as readPacket is): %s%n",
                    readEmpty, pollSync,
                    over <= 0 ? "met" : String.format(Locale.ROOT, "missed by %.1f ns (%.0f %%)",
                            over, 100 * over / pollSync));
        } finally {
            Scribix.closeTablet();
            closeConnection();
        }
    }
}
