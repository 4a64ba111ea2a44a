package brelo.tablet.internal.handover;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.Executor;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;
import java.util.function.IntPredicate;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The hand-over to a receiving thread: hammered from both sides at once, and with receivers
 * that throw or stop listening, in batches and item by item.
 */
@Timeout(60)
class HandOverTest {
    static final int ITEMS = 300_000;
    /** Far beyond the slowest wait seen on a loaded machine: a wait this long is a hang. */
    static final long HANG_SECONDS = 30;
    static final RuntimeException FAILED = new IllegalStateException("the producer's failure");

    /**
     * A receiving thread of the test's own, running each hand-over as it is queued, as the
     * event thread would: what they received, and what reached its uncaught-exception handler.
     */
    static final class Receiving implements HandOver.Receiver<Object> {
        final BlockingQueue<Runnable> queued = new LinkedBlockingQueue<>();
        final List<Integer> received = new ArrayList<>();
        final List<Integer> callSizes = new ArrayList<>();
        final List<Throwable> uncaught = new ArrayList<>();
        final List<RuntimeException> failures = new ArrayList<>();
        /** Whether a call with this many items received so far throws, or stops listening. */
        IntPredicate throwsAfter = received -> false;
        IntPredicate stopsAfter = received -> false;
        private boolean listening = true;
        private final Thread thread = new Thread(this::runHandOvers, "receiving thread");

        Receiving() {
            thread.setUncaughtExceptionHandler((t, thrown) -> uncaught.add(thrown));
        }

        /** A hand-over to this receiver, queuing its hand-overs where {@code queue} says. */
        HandOver<Integer> handOver(boolean itemByItem, Executor queue) {
            return itemByItem ? HandOver.itemByItem(queue, this) : HandOver.inBatches(queue, this);
        }

        void start() {
            thread.start();
        }

        @Override
        public boolean listening() {
            return listening;
        }

        @Override
        public void receive(Object unit) {
            List<?> items = unit instanceof List<?> batch ? batch : List.of(unit);
            callSizes.add(items.size());
            items.forEach(item -> received.add((Integer) item));
            if (stopsAfter.test(received.size())) {
                listening = false;
            }
            if (throwsAfter.test(received.size())) {
                throw new IllegalArgumentException("thrown after " + received.size());
            }
        }

        @Override
        public void failed(RuntimeException failure) {
            failures.add(failure);
        }

        private void runHandOvers() {
            try {
                while (failures.isEmpty() && listening) {
                    Runnable handOver = queued.poll(HANG_SECONDS, TimeUnit.SECONDS);
                    if (handOver == null) {
                        throw new AssertionError("no hand-over queued while items waited");
                    }
                    handOver.run();
                }
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }

        /** Waits for the receiving thread to end: at the failure, or once it no longer listens. */
        void join() throws InterruptedException {
            thread.join(TimeUnit.SECONDS.toMillis(HANG_SECONDS));
            assertEquals(false, thread.isAlive(), "the receiving thread never saw the end");
        }
    }

    static void addEach(HandOver<Integer> handOver, int count, Consumer<Integer> then) {
        for (int i = 0; i < count; i++) {
            handOver.add(i);
            then.accept(i);
        }
    }

    @ParameterizedTest(name = "item by item: {0}")
    @ValueSource(booleans = {false, true})
    void whatComesWhileTheReceiverTakesComesOnceInOrderAndTheFailureLast(boolean itemByItem) throws Exception {
        Receiving receiving = new Receiving();
        HandOver<Integer> handOver = receiving.handOver(itemByItem, receiving.queued::add);
        receiving.start();
        addEach(handOver, ITEMS, i -> {});
        handOver.fail(FAILED);
        receiving.join();
        assertEquals(List.of(FAILED), receiving.failures, "the failure, once");
        assertEquals(ITEMS, receiving.received.size(), "every item once");
        for (int i = 0; i < ITEMS; i++) {
            if (receiving.received.get(i) != i) {
                assertEquals(i, receiving.received.get(i), "in order, at " + i);
            }
        }
        if (!itemByItem) {
            assertEquals(true, receiving.callSizes.size() < ITEMS, "coalesced: " + receiving.callSizes.size() + " calls");
        }
    }

    /** 20 items and the failure in one hand-over, the receiving thread busy until all are there. */
    static Receiving oneHandOverOf20(boolean itemByItem, Consumer<Receiving> setUp) throws Exception {
        Receiving receiving = new Receiving();
        setUp.accept(receiving);
        BlockingQueue<Runnable> held = new LinkedBlockingQueue<>();
        HandOver<Integer> handOver = receiving.handOver(itemByItem, held::add);
        addEach(handOver, 20, i -> {});
        handOver.fail(FAILED);
        assertEquals(1, held.size(), "one hand-over queued for it all");
        receiving.queued.addAll(held);
        receiving.start();
        receiving.join();
        return receiving;
    }

    @ParameterizedTest(name = "item by item: {0}")
    @ValueSource(booleans = {false, true})
    void whatAReceiverThrowsGoesToTheThreadsHandlerAndTheRestAndTheFailureStillCome(boolean itemByItem)
            throws Exception {
        Receiving receiving = oneHandOverOf20(itemByItem, r -> r.throwsAfter = received -> received <= 1 || received == 20);
        assertEquals(20, receiving.received.size(), "every item came");
        assertEquals(itemByItem ? 2 : 1, receiving.uncaught.size(), "each throw at the handler: " + receiving.uncaught);
        assertEquals(List.of(FAILED), receiving.failures, "and the failure after them");
    }

    @ParameterizedTest(name = "item by item: {0}")
    @ValueSource(booleans = {false, true})
    void onceTheReceiverStopsListeningNothingMoreOfTheHandOverComes(boolean itemByItem) throws Exception {
        Receiving receiving = oneHandOverOf20(itemByItem, r -> r.stopsAfter = received -> received >= 3);
        assertEquals(itemByItem ? 3 : 20, receiving.received.size(), "items received");
        assertEquals(List.of(), receiving.failures, "no failure after it stopped");
        assertEquals(List.of(), receiving.uncaught);
    }
}
