package brelo.tablet.bench;

import brelo.tablet.Scribix;
import java.util.Arrays;
import java.util.Locale;

/**
 * The cost of one readPacket round trip from Java, beside native methods that do the
 * least the same work needs. Warm-up first, then the median of several timed rounds,
 * all in this one JVM.
 */
public final class JniRoundTrip {
    static {
        System.loadLibrary("scribix_jnibench");
    }

    static native void empty();

    static native boolean driverCall();

    static native boolean copyEight(int[] packet);

    static native void setPacketsPerPoll(int packets);

    // The same, synchronized on the class as Scribix's methods are, to show what the
    // monitor costs by itself.
    static synchronized native void emptySynchronized();

    static synchronized native boolean driverCallSynchronized();

    static synchronized native boolean copyEightSynchronized(int[] packet);

    private static final int CALLS_PER_ROUND = Integer.getInteger("calls", 2_000_000);
    private static final int WARM_UP_ROUNDS = 5;
    private static final int ROUNDS = Integer.getInteger("rounds", 9);

    private interface Calls {
        long run(int calls);
    }

    /** One measured case: the driver's packets per poll while it runs, and its loop. */
    private record Case(int packetsPerPoll, Calls calls) {
        long run(int count) {
            setPacketsPerPoll(packetsPerPoll);
            return calls.run(count);
        }
    }

    private static long sink;

    private JniRoundTrip() {}

    /**
     * Median nanoseconds per call of each case. The cases take turns round by round, so
     * that a busy spell of the machine falls on all of them alike.
     */
    private static double[] measure(Case... cases) {
        for (int i = 0; i < WARM_UP_ROUNDS; i++) {
            for (Case c : cases) {
                sink += c.run(CALLS_PER_ROUND);
            }
        }
        double[][] perCall = new double[cases.length][ROUNDS];
        for (int round = 0; round < ROUNDS; round++) {
            for (int i = 0; i < cases.length; i++) {
                long start = System.nanoTime();
                sink += cases[i].run(CALLS_PER_ROUND);
                perCall[i][round] = (System.nanoTime() - start) / (double) CALLS_PER_ROUND;
            }
        }
        double[] medians = new double[cases.length];
        for (int i = 0; i < cases.length; i++) {
            Arrays.sort(perCall[i]);
            medians[i] = perCall[i][ROUNDS / 2];
        }
        return medians;
    }

    private static void row(String name, double nanoseconds, String against, double baseline) {
        System.out.printf(Locale.ROOT, "%-44s %8.1f ns/call  %6.2fx %s%n", name, nanoseconds,
                nanoseconds / baseline, against);
    }

    public static void main(String[] args) {
        int[] packet = new int[8];
        Scribix.initializeTablet();
        try {
            double[] medians = measure(
                    new Case(0, n -> { for (int i = 0; i < n; i++) { empty(); } return n; }),
                    new Case(0, n -> {
                        long got = 0;
                        for (int i = 0; i < n; i++) { got += driverCall() ? 1 : 0; }
                        return got;
                    }),
                    new Case(0, n -> {
                        long got = 0;
                        for (int i = 0; i < n; i++) { got += copyEight(packet) ? 1 : 0; }
                        return got;
                    }),
                    new Case(0, n -> {
                        long got = 0;
                        for (int i = 0; i < n; i++) { got += Scribix.readPacket(packet) ? 1 : 0; }
                        if (got != 0) { throw new AssertionError("packets from an empty queue"); }
                        return got;
                    }),
                    new Case(1, n -> {
                        long got = 0;
                        for (int i = 0; i < n; i++) { got += Scribix.readPacket(packet) ? 1 : 0; }
                        if (got != n) { throw new AssertionError("a read without its packet"); }
                        return got;
                    }),
                    new Case(0, n -> { for (int i = 0; i < n; i++) { emptySynchronized(); } return n; }),
                    new Case(0, n -> {
                        long got = 0;
                        for (int i = 0; i < n; i++) { got += driverCallSynchronized() ? 1 : 0; }
                        return got;
                    }),
                    new Case(0, n -> {
                        long got = 0;
                        for (int i = 0; i < n; i++) { got += copyEightSynchronized(packet) ? 1 : 0; }
                        return got;
                    }));
            double empty = medians[0];
            double driver = medians[1];
            double copy = medians[2];
            double readEmpty = medians[3];
            double readOne = medians[4];
            double emptySync = medians[5];
            double driverSync = medians[6];
            double copySync = medians[7];

            System.out.printf(Locale.ROOT, "JNI round trip, median of %d rounds of %,d calls (%s %s)%n",
                    ROUNDS, CALLS_PER_ROUND, System.getProperty("java.vm.name"),
                    System.getProperty("java.vm.version"));
            row("(a) empty static native", empty, "of (a)", empty);
            row("(a') native calling WTPacketsGet once", driver, "of (a)", empty);
            row("(b) native: get, write 8 ints, release", copy, "of (b)", copy);
            row("readPacket, empty queue", readEmpty, "of (a')", driver);
            row("readPacket, one packet per call", readOne, "of (b)", copy);
            System.out.println("the baselines synchronized on their class, as readPacket is:");
            row("(a) synchronized", emptySync, "of (a)", empty);
            row("(a') synchronized", driverSync, "of (a)", empty);
            row("(b) synchronized", copySync, "of (b)", copy);
            row("readPacket, empty queue", readEmpty, "of (a') synchronized", driverSync);
            row("readPacket, one packet per call", readOne, "of (b) synchronized", copySync);
            double driverCall = driver - empty;
            System.out.printf(Locale.ROOT,
                    "goals: with a packet <= 1.3x (b): %.2fx, %s; empty <= 1.3x (a) + driver call: %.1f vs %.1f ns, %s%n",
                    readOne / copy, readOne <= 1.3 * copy ? "met" : "missed",
                    readEmpty, 1.3 * empty + driverCall,
                    readEmpty <= 1.3 * empty + driverCall ? "met" : "missed");
            System.out.printf(Locale.ROOT,
                    "against synchronized baselines: with a packet %.2fx (b); empty %.1f vs %.1f ns (1.3x (a) synchronized + driver call)%n",
                    readOne / copySync, readEmpty, 1.3 * emptySync + driverCall);
        } finally {
            Scribix.closeTablet();
        }
        if (sink == 42) {
            System.out.println();
        }
    }
}
