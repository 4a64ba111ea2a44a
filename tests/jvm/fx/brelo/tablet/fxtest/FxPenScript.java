package brelo.tablet.fxtest;

import brelo.tablet.Scribix;
import brelo.tablet.ScreenMapping;
import brelo.tablet.fx.PenEvent;
import brelo.tablet.fx.PenEventSource;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.Locale;
import javafx.application.Platform;
import javafx.geometry.Point2D;
import javafx.scene.Scene;
import javafx.scene.layout.Pane;
import javafx.stage.Stage;
import javafx.stage.StageStyle;

/**
 * A JavaFX program with a pen event source on a pane, on the simulated driver's session in
 * desktop pixels, printing what it sees, one line each:
 *
 * <pre>
 * shown &lt;target's screen x&gt; &lt;y&gt;          once the stage shows
 * started | threw &lt;class&gt;: &lt;message&gt;      after start()
 * filter &lt;type&gt; &lt;x&gt; &lt;y&gt;                  the parent's event filter
 * event &lt;type&gt; &lt;x&gt; &lt;y&gt; &lt;scene x&gt; &lt;scene y&gt; &lt;pressure&gt; tip|eraser &lt;ns from read to handler&gt;
 * failure &lt;message&gt;                       the failure property
 * stopped                                 stop() returned
 * pong                                    the answer to ping, from the FX thread
 * </pre>
 *
 * On its standard input: {@code stop} (after keeping the FX thread busy for 100 ms, as
 * reports come), {@code ping} (answered by a task on the FX thread, so after every task
 * queued there before), {@code close-tablet} (the context taken from under the
 * stream), {@code start-off-thread} (start called off the FX thread) and {@code quit}. The
 * launcher is no Application, so it runs on the class path. With the argument
 * {@code learned} the source keeps the mapping learned from the pointer.
 */
public final class FxPenScript {
    private static final PrintStream OUT = System.out;
    /** The target pane's place in the scene, whose window is at the screen's origin. */
    static final double TARGET_X = 100;
    static final double TARGET_Y = 50;

    private FxPenScript() {}

    static synchronized void say(String line) {
        OUT.println(line);
        OUT.flush();
    }

    static String n(double value) {
        return String.format(Locale.ROOT, "%.3f", value);
    }

    public static void main(String[] args) throws IOException {
        PenEventSource[] source = new PenEventSource[1];
        Platform.startup(() -> {
            Pane target = new Pane();
            target.setPrefSize(400, 300);
            target.relocate(TARGET_X, TARGET_Y);
            Pane parent = new Pane(target);
            Stage stage = new Stage(StageStyle.UNDECORATED);
            stage.setScene(new Scene(parent, 800, 600));
            stage.setX(0);
            stage.setY(0);
            stage.show();
            Point2D origin = target.localToScreen(0, 0);
            say("shown " + n(origin.getX()) + " " + n(origin.getY()));
            parent.addEventFilter(PenEvent.ANY, e -> say("filter " + e.getEventType() + " " + n(e.getX()) + " "
                    + n(e.getY())));
            target.addEventHandler(PenEvent.ANY, e -> say("event " + e.getEventType() + " " + n(e.getX()) + " "
                    + n(e.getY()) + " " + n(e.getSceneX()) + " " + n(e.getSceneY()) + " " + n(e.getPressure()) + " "
                    + (e.isEraser() ? "eraser" : "tip") + " " + (System.nanoTime() - e.getNanoTime())));
            source[0] = new PenEventSource(target);
            source[0].failureProperty().addListener((property, before, now) -> {
                if (now != null) {
                    say("failure " + now.getMessage() + " running " + source[0].runningProperty().get());
                }
            });
            if (!(args.length > 0 && args[0].equals("learned"))) {
                source[0].setScreenMapping(ScreenMapping.desktopPixels());
            }
            try {
                source[0].start();
                say("started");
            } catch (RuntimeException refused) {
                say("threw " + refused.getClass().getName() + ": " + refused.getMessage());
            }
        });
        BufferedReader commands = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        for (String command = commands.readLine(); command != null; command = commands.readLine()) {
            switch (command) {
                case "stop":
                    Platform.runLater(() -> {
                        // Busy for a while first, as an FX thread may be: reports read
                        // meanwhile wait for it, and their hand-over comes after the stop.
                        try {
                            Thread.sleep(100);
                        } catch (InterruptedException e) {
                            Thread.currentThread().interrupt();
                        }
                        source[0].stop();
                        say("stopped");
                    });
                    break;
                case "ping":
                    Platform.runLater(() -> say("pong"));
                    break;
                case "close-tablet":
                    Scribix.closeTablet();
                    break;
                case "start-off-thread":
                    try {
                        source[0].start();
                        say("started off the FX thread");
                    } catch (IllegalStateException refused) {
                        say("refused off the FX thread: " + refused.getMessage());
                    }
                    break;
                case "quit":
                    Platform.runLater(() -> {
                        source[0].stop();
                        Platform.exit();
                    });
                    say("bye");
                    return;
                default:
                    say("unknown command " + command);
            }
        }
    }
}
