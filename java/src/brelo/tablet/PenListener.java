package brelo.tablet;

import java.util.EventListener;
import java.util.List;

/**
 * Receives what a {@link PenStream} reads: every new report, once and in order, and the
 * failure that ends the stream. Calls come on the stream's own thread, or on the AWT event
 * thread when the stream was asked for that; never two at a time.
 */
public interface PenListener extends EventListener {

    /**
     * New reports, oldest first. On the event thread several polls' reports may come in
     * one batch; the order is always the order in which they were read.
     *
     * @param samples the reports, at least one; the list is the listener's to keep
     */
    void penSamples(List<PenSample> samples);

    /**
     * The stream failed and its run has ended: the tablet context is closed,
     * {@link PenStream#isRunning()} says {@code false}, and nothing more comes from that run;
     * {@link PenStream#start()} may be called here to start again. Samples read before the
     * failure have all been delivered. It is not called once {@link PenStream#stop()} has
     * returned.
     *
     * @param failure what went wrong: a {@link ScribixException} from the native library,
     *     a {@link ScribixException} saying that the driver stopped answering, or what
     *     {@link #penSamples(List)} threw on the stream's own thread; an {@link Error} thrown
     *     there comes as the cause of a {@code RuntimeException}, and is then thrown on to
     *     the thread's uncaught-exception handler
     */
    void penStreamFailed(RuntimeException failure);
}
