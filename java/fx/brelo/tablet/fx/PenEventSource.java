package brelo.tablet.fx;

import brelo.tablet.PenListener;
import brelo.tablet.PenSample;
import brelo.tablet.PenStream;
import brelo.tablet.ScreenMapping;
import brelo.tablet.internal.handover.HandOver;
import java.util.List;
import java.util.Objects;
import java.util.function.Function;
import javafx.application.Platform;
import javafx.beans.property.ReadOnlyBooleanProperty;
import javafx.beans.property.ReadOnlyBooleanWrapper;
import javafx.beans.property.ReadOnlyObjectProperty;
import javafx.beans.property.ReadOnlyObjectWrapper;
import javafx.event.Event;
import javafx.event.EventType;
import javafx.geometry.Bounds;
import javafx.geometry.Point2D;
import javafx.scene.Node;
import javafx.scene.Scene;
import javafx.stage.Window;

/**
 * Fires {@link PenEvent}s at a node, on the JavaFX application thread, from a
 * {@link PenStream} of its own: every report that has a place on the screen and lies where
 * the node is showing becomes one event, in order. The stream reads on its own thread and
 * hands what it read to the FX thread with at most one {@code Platform.runLater} waiting at
 * a time, so a busy FX thread gets the reports in one batch, and its queue is never
 * flooded.
 *
 * <pre>{@code
 * PenEventSource pen = new PenEventSource(canvas);
 * canvas.addEventHandler(PenEvent.PEN_DRAGGED, e -> draw(e.getX(), e.getY(), e.getPressure()));
 * status.textProperty().bind(Bindings.when(pen.positionsKnownProperty())
 *         .then("Draw").otherwise("Hover the pen over the screen for a moment"));
 * pen.start();      // on the FX thread
 * ...
 * pen.stop();       // on the FX thread; no event comes after it returns
 * }</pre>
 *
 * <p>Screen places come from the stream's {@link ScreenMapping}, by default the one learned
 * from the system pointer: until its fit holds for the screen the pen is over there are no
 * events. The stream's places are AWT's screen coordinates; they are converted to JavaFX's
 * monitor by monitor, through the screen the place lies on, into the units of the screen
 * that holds most of the node's window ({@link ScreenScale}): right where the toolkits scale
 * a screen differently ({@code -Dglass.gtk.uiScale} alone, say), on Windows' monitors of
 * different scales, which JavaFX lays out otherwise than AWT, and on both parts of a window
 * that straddles two screens. A report that has no place, or none where the node shows
 * (within its layout bounds, inside its window, the node and its parents visible), makes no
 * event, and ends a press there: the next report that presses where the node shows makes a
 * {@link PenEvent#PEN_PRESSED}.
 *
 * <p>As with JavaFX's own events, what a handler throws goes to the FX thread's
 * uncaught-exception handler, and the next event comes all the same; the stream's failure,
 * when it came with the same reports, still reaches {@link #failureProperty()}.
 */
public final class PenEventSource {
    private final Node target;
    /** A stream for each run, handing its reports to the run's listener. */
    private final Function<PenListener, PenStream> streams;
    /** Whether the stream runs: started, and neither stopped nor failed. */
    private final ReadOnlyBooleanWrapper running = new ReadOnlyBooleanWrapper(this, "running");
    /** Whether reports have screen places now, so that events come. */
    private final ReadOnlyBooleanWrapper positionsKnown = new ReadOnlyBooleanWrapper(this, "positionsKnown");
    /** The failure that ended the stream, or null. */
    private final ReadOnlyObjectWrapper<RuntimeException> failure = new ReadOnlyObjectWrapper<>(this, "failure");
    /** How reports map to the screen: the program's, or the first stream's own; null before either. */
    private ScreenMapping mapping;
    /** The run's stream, on the FX thread only; null while stopped. */
    private PenStream stream;
    /** The run that the FX thread takes reports from; each start and stop makes another. */
    private Run current;
    private boolean pressing;

    /**
     * Makes a source of pen events for {@code target}; nothing happens until {@link #start()}.
     *
     * @param target the node the events are fired at
     */
    public PenEventSource(Node target) {
        this(target, PenStream::new);
    }

    /** A source whose streams come from elsewhere: a stand-in tablet and pointer, in tests. */
    PenEventSource(Node target, Function<PenListener, PenStream> streams) {
        this.target = Objects.requireNonNull(target, "target");
        this.streams = streams;
    }

    /**
     * Sets how reports map to the screen, as {@link PenStream#setScreenMapping} does; by
     * default one learned from the pointer, made by the first {@link #start()} and kept for
     * every later one, as a stream keeps its own: a source started again (a window hidden and
     * shown) places the pen at once with what it learned before.
     *
     * @param mapping the mapping
     * @throws IllegalStateException off the FX thread, or while running
     */
    public void setScreenMapping(ScreenMapping mapping) {
        requireFxThread();
        if (stream != null) {
            throw new IllegalStateException("the pen event source is running; stop it first");
        }
        this.mapping = Objects.requireNonNull(mapping, "mapping");
    }

    /**
     * Starts the pen stream: events follow once reports have places.
     *
     * @throws IllegalStateException off the FX thread, while running, or when the mapping is
     *     learned from the pointer and there is no pointer to read (a headless JVM)
     * @throws brelo.tablet.ScribixException when the tablet context cannot be opened
     */
    public void start() {
        requireFxThread();
        if (stream != null) {
            throw new IllegalStateException("the pen event source is running; stop it first");
        }
        Run run = new Run();
        PenStream started = streams.apply(run);
        if (mapping != null) {
            started.setScreenMapping(mapping);
        }
        mapping = started.getScreenMapping();   // the first stream's own, learned, for every later run
        started.start();
        stream = started;
        current = run;
        pressing = false;
        failure.set(null);
        positionsKnown.set(started.isScreenPositionKnown());
        running.set(true);
    }

    /**
     * Stops the pen stream; once this returns, no event comes, not even for reports read
     * before. Stopping a source that is not running does nothing.
     *
     * @throws IllegalStateException off the FX thread
     */
    public void stop() {
        requireFxThread();
        if (stream == null) {
            return;
        }
        PenStream stopping = stream;
        stream = null;
        current = null;   // what that run still hands over is dropped
        stopping.stop();
        running.set(false);
        positionsKnown.set(false);
    }

    /** @return whether the stream runs: started, and neither stopped nor failed */
    public ReadOnlyBooleanProperty runningProperty() {
        return running.getReadOnlyProperty();
    }

    /**
     * Whether reports have screen places now, so that events come where the node shows: as
     * {@link PenStream#isScreenPositionKnown()}, whether the newest report had one. With the
     * mapping learned from the pointer on several screens it turns false while the pen is
     * over a screen not learned yet, or where the tablet maps to no screen, and true again
     * over a learned one. Updated as the reports reach the FX thread.
     *
     * @return the property
     */
    public ReadOnlyBooleanProperty positionsKnownProperty() {
        return positionsKnown.getReadOnlyProperty();
    }

    /** @return the failure that ended the stream, or null; cleared by {@link #start()} */
    public ReadOnlyObjectProperty<RuntimeException> failureProperty() {
        return failure.getReadOnlyProperty();
    }

    private static void requireFxThread() {
        if (!Platform.isFxApplicationThread()) {
            throw new IllegalStateException("a pen event source is started and stopped on the JavaFX application"
                    + " thread; this is " + Thread.currentThread().getName());
        }
    }

    /**
     * One run, as the stream's listener on the stream's thread: what it reads goes to the FX
     * thread through a hand-over of its own, each report there an event, unless the run is over.
     */
    private final class Run implements PenListener, HandOver.Receiver<PenSample> {
        private final HandOver<PenSample> toFxThread = HandOver.itemByItem(Platform::runLater, this);

        @Override
        public void penSamples(List<PenSample> read) {
            toFxThread.addAll(read);
        }

        @Override
        public void penStreamFailed(RuntimeException why) {
            toFxThread.fail(why);
        }

        /** Whether the FX thread still takes this run's reports: not once stopped, or started anew. */
        @Override
        public boolean listening() {
            return current == this;
        }

        @Override
        public void receive(PenSample sample) {
            fire(sample);
        }

        @Override
        public void handedOver() {
            positionsKnown.set(stream.isScreenPositionKnown());
        }

        @Override
        public void failed(RuntimeException why) {
            stream = null;
            current = null;
            running.set(false);
            positionsKnown.set(false);
            failure.set(why);
        }
    }

    /** One report, as an event at the target, if it has a place where the target shows. */
    private void fire(PenSample sample) {
        Point2D screen = fxScreenPlace(sample);
        Point2D local = screen == null ? null : target.screenToLocal(screen);
        if (local == null || !shows(local)) {
            // No place, or none on the node: a press ends there for it. The pen placed over it
            // again, pressing, presses anew rather than dragging across from where it was
            // last, over whatever it did meanwhile (a lift and another press, say).
            pressing = false;
            return;
        }
        Point2D inScene = target.localToScene(local);
        boolean presses = sample.packet().pressureFraction() > 0;
        EventType<PenEvent> type = presses ? (pressing ? PenEvent.PEN_DRAGGED : PenEvent.PEN_PRESSED)
                                           : (pressing ? PenEvent.PEN_RELEASED : PenEvent.PEN_HOVERED);
        pressing = presses;
        Event.fireEvent(target, new PenEvent(target, target, type, inScene.getX(), inScene.getY(), screen.getX(),
                screen.getY(), sample));
    }

    /** A report's place in JavaFX's screen coordinates; null when it has none, or the target's window is not showing. */
    private Point2D fxScreenPlace(PenSample sample) {
        if (!sample.hasScreenPosition()) {
            return null;
        }
        Scene scene = target.getScene();
        Window window = scene == null ? null : scene.getWindow();
        return window == null || !window.isShowing() ? null : ScreenScale.toFxScreen(sample, window);
    }

    /** Whether the target shows at a place of its own: inside its bounds and its window, it and its parents visible. */
    private boolean shows(Point2D local) {
        Bounds bounds = target.getLayoutBounds();
        Point2D inScene = target.localToScene(local);
        Scene scene = target.getScene();
        if (!(local.getX() >= bounds.getMinX() && local.getX() < bounds.getMaxX() && local.getY() >= bounds.getMinY()
                && local.getY() < bounds.getMaxY() && inScene.getX() >= 0 && inScene.getX() < scene.getWidth()
                && inScene.getY() >= 0 && inScene.getY() < scene.getHeight())) {
            return false;
        }
        for (Node node = target; node != null; node = node.getParent()) {
            if (!node.isVisible()) {
                return false;
            }
        }
        return true;
    }
}
