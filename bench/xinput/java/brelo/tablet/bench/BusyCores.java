package brelo.tablet.bench;

import java.util.ArrayList;
import java.util.List;

/** One spinning thread per core this JVM may use, at normal priority, until closed. */
final class BusyCores implements AutoCloseable {
    private final List<Thread> spinners = new ArrayList<>();
    private volatile boolean stop;
    static volatile long spun;

    BusyCores(boolean busy) {
        int cores = busy ? Runtime.getRuntime().availableProcessors() : 0;
        for (int i = 0; i < cores; i++) {
            Thread spinner = new Thread(() -> {
                long sum = 0;
                while (!stop) {
                    for (int j = 0; j < 100_000; j++) {
                        sum += j ^ sum;
                    }
                }
                spun = sum;
            }, "busy core " + i);
            spinner.setDaemon(true);
            spinner.start();
            spinners.add(spinner);
        }
    }

    int threads() {
        return spinners.size();
    }

    @Override
    public void close() throws InterruptedException {
        stop = true;
        for (Thread spinner : spinners) {
            spinner.join();
        }
    }
}
