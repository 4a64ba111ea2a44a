package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.sim.SimulatedDriver;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.SplittableRandom;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * Many threads use the library at once while packets arrive: the class serialises the
 * native calls, so the driver never sees two of them at the same time. The run is counted,
 * not timed: it lasts until every outcome has come often enough, however slowly the
 * machine makes the calls.
 */
class ConcurrencyTest {
    static final int THREADS = 8;
    /** Calls made in all, at least; about two seconds' worth on a quiet machine. */
    static final long CALLS = Long.getLong("scribix.concurrencyCalls", 1_000_000);
    /** Each expected outcome at least this often. */
    static final long EACH_OUTCOME = 100;
    /** Far beyond the slowest run seen on a loaded machine: a run this long is a hang. */
    static final long HANG_SECONDS = 100;
    static final List<String> EXPECTED = List.of("initialized", "closed", "packet", "threw Packet read error.",
            "threw Could not initialize tablet.");
    static final Set<String> DOCUMENTED =
            Set.of("Could not initialize tablet.", "Packet read error.");

    @BeforeEach
    void freshDriver() {
        Scribix.closeTablet();
        SimulatedDriver.reset();
    }

    @AfterEach
    void closeWhatIsOpen() {
        Scribix.closeTablet();
        SimulatedDriver.reset();
    }

    @Test
    void callsFromEightThreadsNeverOverlapInTheDriver() throws Exception {
        AtomicBoolean running = new AtomicBoolean(true);
        Map<String, AtomicLong> outcomes = new ConcurrentHashMap<>();
        List<Throwable> unexpected = java.util.Collections.synchronizedList(new ArrayList<>());
        CountDownLatch start = new CountDownLatch(1);
        List<Thread> threads = new ArrayList<>();

        // The pen: packets from the tip and the eraser, and now and then a driver that
        // refuses new contexts.
        threads.add(new Thread(() -> {
            SplittableRandom random = new SplittableRandom(7);
            await(start);
            for (int n = 0; running.get(); n++) {
                SimulatedDriver.queuePacket(1 + n % 2, n & 1, n, n, 0, random.nextInt(1024), 0, 0);
                if (n % 500 == 0) {
                    SimulatedDriver.setOpenHandle(random.nextInt(4) == 0 ? 0 : 0x5C1B0001L);
                }
                if (SimulatedDriver.queuedPackets() > 20000) {
                    Thread.onSpinWait();
                }
            }
        }, "pen"));

        for (int t = 0; t < THREADS; t++) {
            long seed = t;
            threads.add(new Thread(() -> {
                SplittableRandom random = new SplittableRandom(seed);
                int[] packet = new int[8];
                await(start);
                while (running.get()) {
                    String outcome;
                    try {
                        switch (random.nextInt(10)) {
                            case 0:
                                Scribix.initializeTablet();
                                outcome = "initialized";
                                break;
                            case 1:
                                Scribix.closeTablet();
                                outcome = "closed";
                                break;
                            case 2:
                                outcome = "available " + Scribix.tabletAvailable();
                                break;
                            default:
                                boolean got = Scribix.readPacket(packet);
                                if (got && packet[7] != 1 && packet[7] != 2) {
                                    throw new AssertionError("cursor " + packet[7]);
                                }
                                outcome = got ? "packet" : "no packet";
                                break;
                        }
                    } catch (ScribixException e) {
                        outcome = "threw " + e.getMessage();
                        if (!DOCUMENTED.contains(e.getMessage())) {
                            unexpected.add(e);
                        }
                    } catch (Throwable e) {
                        unexpected.add(e);
                        outcome = "unexpected";
                    }
                    outcomes.computeIfAbsent(outcome, k -> new AtomicLong()).incrementAndGet();
                }
            }, "caller-" + t));
        }

        threads.forEach(Thread::start);
        long started = System.nanoTime();
        long deadline = started + TimeUnit.SECONDS.toNanos(HANG_SECONDS);
        start.countDown();
        while (!enough(outcomes) && unexpected.isEmpty() && System.nanoTime() < deadline) {
            Thread.sleep(10);
        }
        running.set(false);
        for (Thread thread : threads) {
            thread.join(TimeUnit.SECONDS.toMillis(HANG_SECONDS));
            assertTrue(!thread.isAlive(), thread.getName() + " still running");
        }

        assertEquals(List.of(), unexpected);
        assertEquals(0, SimulatedDriver.overlappingEntries(), "driver entries overlapped: " + outcomes);
        assertTrue(enough(outcomes), "not every outcome came " + EACH_OUTCOME + " times in " + HANG_SECONDS
                + " s: " + outcomes);
        System.out.printf(java.util.Locale.ROOT, "outcomes of %d calls (%.1f s): %s%n", total(outcomes),
                (System.nanoTime() - started) / 1e9, outcomes);
    }

    static long total(Map<String, AtomicLong> outcomes) {
        return outcomes.values().stream().mapToLong(AtomicLong::get).sum();
    }

    static boolean enough(Map<String, AtomicLong> outcomes) {
        return total(outcomes) >= CALLS && EXPECTED.stream()
                .allMatch(outcome -> outcomes.getOrDefault(outcome, new AtomicLong()).get() >= EACH_OUTCOME);
    }

    @Test
    void theDriverSeesOverlapsWhenCallsAreNotSerialised() throws Exception {
        // Without this, a silent overlap counter would make the test above pass trivially.
        AtomicBoolean running = new AtomicBoolean(true);
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < 2; t++) {
            threads.add(new Thread(() -> {
                while (running.get()) {
                    SimulatedDriver.enterUnserialised();
                }
            }));
        }
        threads.forEach(Thread::start);
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(HANG_SECONDS);
        while (SimulatedDriver.overlappingEntries() == 0 && System.nanoTime() < deadline) {
            Thread.sleep(1);
        }
        running.set(false);
        for (Thread thread : threads) {
            thread.join();
        }
        assertTrue(SimulatedDriver.overlappingEntries() > 0, "no overlap seen in " + HANG_SECONDS
                + " s of unserialised calls");
    }

    private static void await(CountDownLatch latch) {
        try {
            latch.await();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
