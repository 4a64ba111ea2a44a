package brelo.tablet.fx;

import brelo.tablet.PenSample;
import javafx.event.EventTarget;
import javafx.event.EventType;
import javafx.geometry.Point2D;
import javafx.scene.Node;
import javafx.scene.Scene;
import javafx.scene.input.InputEvent;

/**
 * One report of the pen over a node, as JavaFX's own {@code MouseEvent} is one of the
 * mouse: where it is, in the coordinates of the event's source, of its scene and of the
 * screen, all doubles (a tablet has sub-pixel resolution), and what the pen does there: its
 * pressure, its tilt, which end of it touches. A {@link PenEventSource} fires them.
 *
 * <p>The types follow the tip: {@link #PEN_PRESSED} when it starts to press,
 * {@link #PEN_DRAGGED} while it presses, {@link #PEN_RELEASED} when it lifts, and
 * {@link #PEN_HOVERED} while it is near without pressing. A report presses when its
 * pressure over the active base is above 0 (see {@code TabletPacket}): the native library
 * has already measured it from the cursor's press mark while the tip is down. Only reports
 * over the node make events: a press that leaves the node ends there for it, with no event,
 * and the pen back over it, still pressing, makes a {@link #PEN_PRESSED} again. A report
 * with no place on the screen (while the map from the tablet is not learned yet, or
 * doubted) ends a press the same way: whatever the pen did meanwhile, the next report that
 * presses with a place over the node makes a {@link #PEN_PRESSED}.
 *
 * <p>As with {@code MouseEvent}, {@link #copyFor(Object, EventTarget)} recomputes
 * {@link #getX()} and {@link #getY()} for the new source, so a filter or handler on a
 * parent sees its own coordinates, and the scene and screen coordinates stay as they are.
 */
public final class PenEvent extends InputEvent {
    private static final long serialVersionUID = 1L;

    /** Every pen event. */
    public static final EventType<PenEvent> ANY = new EventType<>(InputEvent.ANY, "PEN");
    /** The pen is near and moves or rests without pressing. */
    public static final EventType<PenEvent> PEN_HOVERED = new EventType<>(ANY, "PEN_HOVERED");
    /** The tip (or the eraser) starts to press. */
    public static final EventType<PenEvent> PEN_PRESSED = new EventType<>(ANY, "PEN_PRESSED");
    /** It presses on, after a press. */
    public static final EventType<PenEvent> PEN_DRAGGED = new EventType<>(ANY, "PEN_DRAGGED");
    /** It lifts, after a press: the first report that no longer presses. */
    public static final EventType<PenEvent> PEN_RELEASED = new EventType<>(ANY, "PEN_RELEASED");

    private transient double x;
    private transient double y;
    /** x in the scene. */
    private final double sceneX;
    /** y in the scene. */
    private final double sceneY;
    /** x on the screen, in JavaFX's screen coordinates (those of the screen that holds most of the window). */
    private final double screenX;
    /** y on the screen, in JavaFX's screen coordinates. */
    private final double screenY;
    private final transient PenSample sample;

    /**
     * Makes an event at a place on the screen and in the scene; its source's coordinates
     * are computed from the scene's, as {@link #copyFor} does.
     *
     * @param source the event's source, a node, a scene or null
     * @param target the node the pen is over
     * @param eventType one of the four types
     * @param sceneX x in the scene
     * @param sceneY y in the scene
     * @param screenX x on the screen, in JavaFX's screen coordinates
     * @param screenY y on the screen, in JavaFX's screen coordinates
     * @param sample the stream's sample of the report
     */
    public PenEvent(Object source, EventTarget target, EventType<PenEvent> eventType, double sceneX, double sceneY,
            double screenX, double screenY, PenSample sample) {
        super(source, target, eventType);
        this.sceneX = sceneX;
        this.sceneY = sceneY;
        this.screenX = screenX;
        this.screenY = screenY;
        this.sample = sample;
        recomputeFor(source);
    }

    /** x and y in {@code source}'s own coordinates, from the scene's, as MouseEvent does it. */
    private void recomputeFor(Object newSource) {
        if (newSource instanceof Node node) {
            Point2D local = node.sceneToLocal(sceneX, sceneY);
            x = local == null ? Double.NaN : local.getX();
            y = local == null ? Double.NaN : local.getY();
        } else if (newSource instanceof Scene) {
            x = sceneX;
            y = sceneY;
        } else {
            x = screenX;
            y = screenY;
        }
    }

    @Override
    public PenEvent copyFor(Object newSource, EventTarget newTarget) {
        PenEvent copy = (PenEvent) super.copyFor(newSource, newTarget);
        copy.recomputeFor(newSource);
        return copy;
    }

    /**
     * A copy for another source and target, of another type.
     *
     * @param newSource the new source
     * @param newTarget the new target
     * @param type the new type
     * @return the copy, its x and y the new source's
     */
    public PenEvent copyFor(Object newSource, EventTarget newTarget, EventType<PenEvent> type) {
        PenEvent copy = copyFor(newSource, newTarget);
        copy.eventType = type;
        return copy;
    }

    @SuppressWarnings("unchecked")
    @Override
    public EventType<PenEvent> getEventType() {
        return (EventType<PenEvent>) super.getEventType();
    }

    /** @return x in the source's coordinates */
    public double getX() {
        return x;
    }

    /** @return y in the source's coordinates */
    public double getY() {
        return y;
    }

    /** @return x in the scene */
    public double getSceneX() {
        return sceneX;
    }

    /** @return y in the scene */
    public double getSceneY() {
        return sceneY;
    }

    /** @return x on the screen, in JavaFX's screen coordinates */
    public double getScreenX() {
        return screenX;
    }

    /** @return y on the screen, in JavaFX's screen coordinates */
    public double getScreenY() {
        return screenY;
    }

    /** @return the pressure over its span, 0 (not pressing) to 1 */
    public double getPressure() {
        return Math.max(0, Math.min(1, sample.packet().pressureFraction()));
    }

    /** @return the azimuth, as the driver reports it (tenths of a degree on common drivers) */
    public int getAzimuth() {
        return sample.packet().azimuth();
    }

    /** @return the altitude, as the driver reports it (tenths of a degree; negative: the eraser end) */
    public int getAltitude() {
        return sample.packet().altitude();
    }

    /** @return whether the eraser end is in use */
    public boolean isEraser() {
        return sample.packet().isEraser();
    }

    /** @return whether the pen presses: a press or a drag */
    public boolean isPressing() {
        return getEventType() == PEN_PRESSED || getEventType() == PEN_DRAGGED;
    }

    /** @return when the stream read the report, by {@link System#nanoTime()} */
    public long getNanoTime() {
        return sample.nanoTime();
    }

    /** @return the pen stream's sample of the report, packet and screen place in AWT's coordinates */
    public PenSample getSample() {
        return sample;
    }

    @Override
    public String toString() {
        return "PenEvent [" + getEventType() + ", x = " + x + ", y = " + y + ", sceneX = " + sceneX + ", sceneY = "
                + sceneY + ", pressure = " + getPressure() + (isEraser() ? ", eraser" : "") + "]";
    }
}
