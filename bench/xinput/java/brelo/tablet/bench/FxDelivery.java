package brelo.tablet.bench;

import brelo.tablet.fx.PenEvent;
import brelo.tablet.fx.PenEventSource;
import java.util.Arrays;
import java.util.Locale;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import javafx.application.Platform;
import javafx.geometry.Rectangle2D;
import javafx.scene.Scene;
import javafx.scene.layout.Pane;
import javafx.stage.Screen;
import javafx.stage.Stage;
import javafx.stage.StageStyle;

/**
 * What a JavaFX program gets of a real pen through a {@link PenEventSource}: a window the
 * size of the screen with one pane, the events fired at it, on a quiet machine or a busy
 * one. The virtual pen comes in and hovers over the tablet: the time until the first event
 * (from when the pen was told to come in), and at a few pauses how far the newest event's
 * screen place lies from the pixel the X server put the pointer on. Then it moves across
 * the tablet at 100, 200 and 400 frames a second (each frame a new position): the share of
 * its frames that became events, and the time from each report's read to its handler on
 * the FX thread. The JVM runs JavaFX from the module path and loads libscribix.so beside
 * the X Input driver, with DISPLAY on an X server whose tablet the virtual pen plays
 * (PEN_TABLET_DEVICE). Figures are printed, never judged.
 *
 * <p>Usage: {@code FxDelivery <virtual-pen program>}; {@code -Dload=busy} keeps every core
 * the JVM may use busy (one spinning thread each, at normal priority, beside the FX thread)
 * while the pen plays; {@code -Dlabel=...} names the run; {@code -Dframes=N} frames per
 * rate (2000).
 */
public final class FxDelivery {
    private static final int FRAMES = Integer.getInteger("frames", 2000);
    private static final boolean BUSY = "busy".equals(System.getProperty("load", "quiet"));
    private static final String LABEL = System.getProperty("label", BUSY ? "busy" : "quiet");
    private static final int[] RATES = {100, 200, 400};
    private static final long FX_TIMEOUT_SECONDS = 30;

    private FxDelivery() {}

    /** What the handler on the FX thread saw; read on the main thread. */
    private static final class Recorder {
        private long[] latencies = new long[1024];
        private int events;
        private long firstAt;
        private double lastScreenX;
        private double lastScreenY;

        synchronized void handled(PenEvent event, long now) {
            if (firstAt == 0) {
                firstAt = now;
            }
            if (events == latencies.length) {
                latencies = Arrays.copyOf(latencies, 2 * events);
            }
            latencies[events++] = now - event.getNanoTime();
            lastScreenX = event.getScreenX();
            lastScreenY = event.getScreenY();
        }

        synchronized void clear() {
            events = 0;
        }

        synchronized int events() {
            return events;
        }

        synchronized long firstAt() {
            return firstAt;
        }

        /** The newest event's screen place, or null before the first. */
        synchronized double[] lastScreenPlace() {
            return firstAt == 0 ? null : new double[] {lastScreenX, lastScreenY};
        }

        /** Median, 99th percentile and most of the latencies since the last clear, in ms. */
        synchronized double[] latencyMillis() {
            if (events == 0) {
                return new double[] {Double.NaN, Double.NaN, Double.NaN};
            }
            long[] sorted = Arrays.copyOf(latencies, events);
            Arrays.sort(sorted);
            return new double[] {sorted[events / 2] / 1e6, sorted[Math.min(events - 1, events * 99 / 100)] / 1e6,
                sorted[events - 1] / 1e6};
        }
    }

    public static void main(String[] args) throws Exception {
        String device = System.getenv("PEN_TABLET_DEVICE");
        if (args.length != 1 || device == null) {
            System.err.println("usage: FxDelivery <virtual-pen>, with PEN_TABLET_DEVICE set");
            System.exit(2);
        }
        Recorder recorder = new Recorder();
        CompletableFuture<PenEventSource> started = new CompletableFuture<>();
        Platform.startup(() -> {
            try {
                started.complete(open(recorder));
            } catch (RuntimeException e) {
                started.completeExceptionally(e);
            }
        });
        PenEventSource source = started.get(FX_TIMEOUT_SECONDS, TimeUnit.SECONDS);
        try (VirtualPen pen = new VirtualPen(args[0], device); BusyCores busy = new BusyCores(BUSY)) {
            System.out.printf(Locale.ROOT, "Pen events in JavaFX on the virtual pen (X Input driver), %s: %d cores"
                    + " for this JVM, %d busy threads; %d frames a rate, each a new position:%n", LABEL,
                    Runtime.getRuntime().availableProcessors(), busy.threads(), FRAMES);
            long penIn = System.nanoTime();
            pen.hoverAround();
            Thread.sleep(100);
            printPlaces(recorder, pen, penIn);
            pen.play("left", "leave");
            System.out.println("  rate    frames  events   share    read to handler: median / p99 / most");
            for (int rate : RATES) {
                pen.play("ready", "frame-us " + 1_000_000 / rate, "tool pen", "move 2000 2000");
                Thread.sleep(100);
                recorder.clear();
                pen.play("moved", "move 22000 16000 " + FRAMES);
                Thread.sleep(100);   // the last frames' events
                int events = recorder.events();
                double[] latency = recorder.latencyMillis();
                System.out.printf(Locale.ROOT, "  %3d Hz  %6d  %6d  %6.2f %%  %6.2f / %6.2f / %6.2f ms%n", rate, FRAMES,
                        events, 100.0 * events / FRAMES, latency[0], latency[1], latency[2]);
                pen.play("left", "leave");
            }
        }
        CompletableFuture<RuntimeException> stopped = new CompletableFuture<>();
        Platform.runLater(() -> {
            source.stop();
            stopped.complete(source.failureProperty().get());
        });
        RuntimeException failure = stopped.get(FX_TIMEOUT_SECONDS, TimeUnit.SECONDS);
        Platform.exit();
        if (failure != null) {
            throw failure;
        }
    }

    /** On the FX thread: the window over the whole screen, its pane, and the source started. */
    private static PenEventSource open(Recorder recorder) {
        Rectangle2D screen = Screen.getPrimary().getBounds();
        Pane pane = new Pane();
        pane.setPrefSize(screen.getWidth(), screen.getHeight());
        Stage stage = new Stage(StageStyle.UNDECORATED);
        stage.setScene(new Scene(pane));
        stage.setX(screen.getMinX());
        stage.setY(screen.getMinY());
        stage.show();
        pane.addEventHandler(PenEvent.ANY, event -> recorder.handled(event, System.nanoTime()));
        PenEventSource source = new PenEventSource(pane);
        source.start();
        return source;
    }

    /**
     * When the first event came after the pen was told to come in, and at a few pauses how
     * far the newest event's screen place lies from the pixel that the X server put the
     * pointer on.
     */
    private static void printPlaces(Recorder recorder, VirtualPen pen, long penIn) throws Exception {
        if (recorder.firstAt() == 0) {
            System.out.println("  after hovering over the tablet: NO event");
            return;
        }
        long firstAfter = recorder.firstAt() - penIn;
        PointerPixel.Pauses pauses = PointerPixel.checkAtPauses(pen, recorder::lastScreenPlace);
        System.out.printf(Locale.ROOT, "  pen told to come in to first event: %.0f ms; at %d of %d pauses, the newest"
                + " event's screen place inside the pointer's pixel %d times, at most %.2f px outside it%n",
                firstAfter / 1e6, pauses.measured(), pauses.total(), pauses.inside(), pauses.most());
    }
}
