package brelo.tablet.internal.handover;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Executor;

/**
 * Hands what one thread produces to another thread that runs tasks (the AWT event thread, the
 * JavaFX application thread), in batches: the items in the order they came, then the failure
 * that ended the producer. At most one hand-over is queued at a time, and it takes everything
 * that came since the last one, so a busy receiving thread gets one batch, not one task per
 * item, and its queue is never flooded.
 *
 * <p>On the receiving thread each step of a hand-over (a call with the batch, or with one
 * item, as the receiver was made for; then the failure) runs on its own: what a step throws
 * goes to that thread's uncaught-exception handler, as it would from a listener called there
 * directly, and the next step comes all the same, so neither the rest of a batch nor the
 * failure that came with it is lost. Once the receiver no longer listens, nothing more of a
 * hand-over reaches it.
 *
 * @param <T> the items
 */
public final class HandOver<T> {
    /**
     * What the receiving thread does with a hand-over.
     *
     * @param <U> what one call takes: the batch, or one item
     */
    public interface Receiver<U> {
        /**
         * Whether the receiver still listens, asked before each step: once it says no,
         * nothing more of the hand-over reaches it.
         *
         * @return {@code false} once stopped
         */
        boolean listening();

        /**
         * One step: the batch, or one item of it.
         *
         * @param unit what the step takes
         */
        void receive(U unit);

        /** After the items of a hand-over and before its failure, while still listening. */
        default void handedOver() {}

        /**
         * The failure that ended the producer, after every item that came before it.
         *
         * @param failure what the producer failed on
         */
        void failed(RuntimeException failure);
    }

    private final Executor receivingThread;
    /** One of these two: the receiver of whole batches, or of one item a call. */
    private final Receiver<? super List<T>> batches;
    private final Receiver<? super T> eachItem;
    private List<T> items = new ArrayList<>();
    private RuntimeException failure;
    private boolean handOverQueued;

    private HandOver(Executor receivingThread, Receiver<? super List<T>> batches, Receiver<? super T> eachItem) {
        this.receivingThread = receivingThread;
        this.batches = batches;
        this.eachItem = eachItem;
    }

    /**
     * A hand-over whose receiver takes each hand-over's items in one call, as a listener of
     * batches does.
     *
     * @param <T> the items
     * @param receivingThread where hand-overs run ({@code EventQueue::invokeLater}, say)
     * @param receiver what runs there
     * @return the hand-over
     */
    public static <T> HandOver<T> inBatches(Executor receivingThread, Receiver<? super List<T>> receiver) {
        return new HandOver<>(receivingThread, receiver, null);
    }

    /**
     * A hand-over whose receiver takes one item a call, each on its own, as event handlers do.
     *
     * @param <T> the items
     * @param receivingThread where hand-overs run ({@code Platform::runLater}, say)
     * @param receiver what runs there
     * @return the hand-over
     */
    public static <T> HandOver<T> itemByItem(Executor receivingThread, Receiver<? super T> receiver) {
        return new HandOver<>(receivingThread, null, receiver);
    }

    /**
     * From the producing thread: one more item.
     *
     * @param item the item
     */
    public synchronized void add(T item) {
        items.add(item);
        queueHandOver();
    }

    /**
     * From the producing thread: more items, in order.
     *
     * @param more the items
     */
    public synchronized void addAll(List<? extends T> more) {
        items.addAll(more);
        queueHandOver();
    }

    /**
     * From the producing thread: the failure that ended it, handed over after every item
     * added before.
     *
     * @param failed the failure
     */
    public synchronized void fail(RuntimeException failed) {
        failure = failed;
        queueHandOver();
    }

    private void queueHandOver() {
        if (!handOverQueued) {
            handOverQueued = true;
            receivingThread.execute(this::handOver);
        }
    }

    /** On the receiving thread: everything since the last hand-over. */
    private void handOver() {
        List<T> taken;
        RuntimeException failed;
        synchronized (this) {
            taken = items;
            items = new ArrayList<>();
            failed = failure;
            failure = null;
            handOverQueued = false;
        }
        Receiver<?> receiver = batches != null ? batches : eachItem;
        if (batches != null && !taken.isEmpty() && batches.listening()) {
            apart(() -> batches.receive(taken));
        }
        for (int i = 0; eachItem != null && i < taken.size(); i++) {
            if (!eachItem.listening()) {
                return;
            }
            T item = taken.get(i);
            apart(() -> eachItem.receive(item));
        }
        if (!receiver.listening()) {
            return;
        }
        apart(receiver::handedOver);
        if (failed != null && receiver.listening()) {
            apart(() -> receiver.failed(failed));
        }
    }

    /** Runs one step; what it throws goes to this thread's uncaught-exception handler. */
    private static void apart(Runnable step) {
        try {
            step.run();
        } catch (Throwable thrown) {
            Thread thread = Thread.currentThread();
            thread.getUncaughtExceptionHandler().uncaughtException(thread, thrown);
        }
    }
}
