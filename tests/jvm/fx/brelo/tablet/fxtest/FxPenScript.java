package brelo.tablet.fxtest;

import brelo.tablet.Scribix;
import brelo.tablet.ScreenMapping;
import brelo.tablet.ScriptedPen;
import brelo.tablet.fx.PenEvent;
import brelo.tablet.fx.PenEventSource;
import brelo.tablet.fx.ScriptedSource;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;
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
 * positionsKnown true|false               the property, as it changes
 * failure &lt;message&gt; running &lt;running&gt;     the failure property, as it is set
 * uncaught &lt;message&gt;                      a handler's own fault, at the FX thread's handler
 * stopped                                 stop() returned
 * held                                    the FX thread is kept busy (hold)
 * read                                    the scripted pen's reports are read and handed on
 * pong                                    the answer to ping, from the FX thread
 * </pre>
 *
 * On its standard input: {@code stop} (after keeping the FX thread busy for 100 ms, as
 * reports come), {@code start}, {@code ping} (answered by a task on the FX thread, so after
 * every task queued there before), {@code close-tablet} (the context taken from under the
 * stream), {@code start-off-thread} (start called off the FX thread) and {@code quit}. The
 * launcher is no Application, so it runs on the class path. With the argument
 * {@code learned} the source keeps the mapping learned from the pointer.
 *
 * <p>With the argument {@code scripted} the source's stream reads a {@link ScriptedPen}
 * instead of the driver, with the mapping learned from its pointer ({@code scripted desktop}:
 * in desktop pixels), and the program takes these too: {@code report <x> <y> <pressure>
 * follows|none|<px>,<py>} (a report in desktop pixels, and what the pointer answers while it
 * is the newest: its pixel, nothing, or another place), {@code fail} (the read after the last
 * report fails), {@code await-read} (answered {@code read} once the stream has read and handed
 * on every report, or ended on the failure), {@code hold} (a task keeps the FX thread busy
 * until {@code release}; {@code hold restart}: and then stops and starts the source in that
 * one task), {@code throw-on-next-event} and {@code stop-on-next-event} (what the target's
 * handler does after printing its next event).
 */
public final class FxPenScript {
    private static final PrintStream OUT = System.out;
    /** The target pane's place in the scene, whose window is at the screen's origin. */
    static final double TARGET_X = 100;
    static final double TARGET_Y = 50;
    /** What the target's handler throws when told to. */
    static final String HANDLER_FAULT = "the handler's own fault";
    private static final AtomicBoolean THROW_ON_NEXT_EVENT = new AtomicBoolean();
    private static final AtomicBoolean STOP_ON_NEXT_EVENT = new AtomicBoolean();

    private FxPenScript() {}

    static synchronized void say(String line) {
        OUT.println(line);
        OUT.flush();
    }

    static String n(double value) {
        return String.format(Locale.ROOT, "%.3f", value);
    }

    /** Starts the source, on the FX thread, saying whether it started. */
    static void start(PenEventSource source) {
        try {
            source.start();
            say("started");
        } catch (RuntimeException refused) {
            say("threw " + refused.getClass().getName() + ": " + refused.getMessage());
        }
    }

    /** {@code report <x> <y> <pressure> follows|none|<px>,<py>} to the scripted pen. */
    static void report(ScriptedPen pen, String[] words) {
        int x = Integer.parseInt(words[1]);
        int y = Integer.parseInt(words[2]);
        java.awt.geom.Point2D pointer = switch (words[4]) {
            case "follows" -> new java.awt.geom.Point2D.Double(x, y);
            case "none" -> null;
            default -> {
                String[] at = words[4].split(",");
                yield new java.awt.geom.Point2D.Double(Integer.parseInt(at[0]), Integer.parseInt(at[1]));
            }
        };
        pen.add(x, y, Integer.parseInt(words[3]), pointer);
    }

    public static void main(String[] args) throws IOException, InterruptedException {
        List<String> options = List.of(args);
        ScriptedPen pen = options.contains("scripted") ? new ScriptedPen() : null;
        Thread.setDefaultUncaughtExceptionHandler((thread, thrown) -> {
            if (HANDLER_FAULT.equals(thrown.getMessage())) {
                say("uncaught " + thrown.getMessage());
            } else {
                thrown.printStackTrace();
            }
        });
        PenEventSource[] source = new PenEventSource[1];
        CountDownLatch[] release = new CountDownLatch[1];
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
            target.addEventHandler(PenEvent.ANY, e -> {
                say("event " + e.getEventType() + " " + n(e.getX()) + " " + n(e.getY()) + " " + n(e.getSceneX()) + " "
                        + n(e.getSceneY()) + " " + n(e.getPressure()) + " " + (e.isEraser() ? "eraser" : "tip") + " "
                        + (System.nanoTime() - e.getNanoTime()));
                if (STOP_ON_NEXT_EVENT.getAndSet(false)) {
                    source[0].stop();
                    say("stopped");
                }
                if (THROW_ON_NEXT_EVENT.getAndSet(false)) {
                    throw new IllegalStateException(HANDLER_FAULT);
                }
            });
            source[0] = pen == null ? new PenEventSource(target) : ScriptedSource.on(target, pen);
            source[0].failureProperty().addListener((property, before, now) -> {
                if (now != null) {
                    say("failure " + now.getMessage() + " running " + source[0].runningProperty().get());
                }
            });
            source[0].positionsKnownProperty().addListener((property, before, now) -> say("positionsKnown " + now));
            boolean learned = options.contains("learned") || (pen != null && !options.contains("desktop"));
            if (!learned) {
                source[0].setScreenMapping(ScreenMapping.desktopPixels());
            }
            start(source[0]);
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
                case "start":
                    Platform.runLater(() -> start(source[0]));
                    break;
                case "ping":
                    Platform.runLater(() -> say("pong"));
                    break;
                case "fail":
                    pen.failOnce();
                    break;
                case "await-read":
                    pen.awaitDelivered();
                    say("read");
                    break;
                case "hold":
                case "hold restart":
                    CountDownLatch held = new CountDownLatch(1);
                    release[0] = held;
                    boolean restart = command.endsWith("restart");
                    Platform.runLater(() -> {
                        say("held");
                        try {
                            held.await();
                        } catch (InterruptedException e) {
                            Thread.currentThread().interrupt();
                        }
                        if (restart) {
                            source[0].stop();
                            say("stopped");
                            start(source[0]);
                        }
                    });
                    break;
                case "release":
                    release[0].countDown();
                    break;
                case "throw-on-next-event":
                    THROW_ON_NEXT_EVENT.set(true);
                    break;
                case "stop-on-next-event":
                    STOP_ON_NEXT_EVENT.set(true);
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
                    if (command.startsWith("report ")) {
                        report(pen, command.split(" "));
                    } else {
                        say("unknown command " + command);
                    }
            }
        }
    }
}
