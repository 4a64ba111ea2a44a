package brelo.tablet.linuxtablet;

import java.util.ArrayList;
import java.util.List;

/**
 * How busy the machine is while the pen plays: quiet, or every core kept busy by a thread
 * of the test's own JVM (one a core, at normal priority, spinning), as other builds and
 * tests keep a machine busy. The child JVMs, the X server and the pen then wait for a
 * core like any other program.
 */
enum Load {
    QUIET,
    BUSY;

    private static volatile long spun;

    /** Starts this load; the test stops it afterwards. */
    TestRun.Stoppable start() {
        List<Thread> spinners = new ArrayList<>();
        boolean[] stop = {false};
        if (this == BUSY) {
            int cores = Runtime.getRuntime().availableProcessors();
            for (int i = 0; i < cores; i++) {
                Thread spinner = new Thread(() -> {
                    long sum = 0;
                    while (!stopped(stop)) {
                        for (int j = 0; j < 100_000; j++) {
                            sum += j ^ sum;
                        }
                    }
                    spun = sum;   // not optimised away
                }, "busy core " + i);
                spinner.setDaemon(true);
                spinner.start();
                spinners.add(spinner);
            }
        }
        return new TestRun.Stoppable() {
            @Override
            public void stop() throws InterruptedException {
                synchronized (stop) {
                    stop[0] = true;
                }
                for (Thread spinner : spinners) {
                    spinner.join(10_000);
                }
            }

            @Override
            public String toString() {
                return spinners.size() + " busy threads";
            }
        };
    }

    private static boolean stopped(boolean[] stop) {
        synchronized (stop) {
            return stop[0];
        }
    }
}
