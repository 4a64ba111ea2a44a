package brelo.tablet.demo;

import brelo.tablet.ScreenMapping;
import brelo.tablet.fx.PenEvent;
import brelo.tablet.fx.PenEventSource;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.io.UncheckedIOException;
import javafx.application.Platform;
import javafx.geometry.Rectangle2D;
import javafx.scene.Scene;
import javafx.scene.canvas.Canvas;
import javafx.scene.canvas.GraphicsContext;
import javafx.scene.image.PixelReader;
import javafx.scene.image.WritableImage;
import javafx.scene.layout.StackPane;
import javafx.scene.paint.Color;
import javafx.scene.shape.StrokeLineCap;
import javafx.stage.Screen;
import javafx.stage.Stage;
import javafx.stage.StageStyle;
import javax.imageio.ImageIO;

/**
 * The sketch pad in JavaFX: a canvas that draws under the pen from {@link PenEvent}s,
 * strokes as wide as the pen presses, the eraser rubbing out.
 *
 * <pre>
 * java --module-path /usr/share/openjfx/lib --add-modules javafx.graphics
 *     -cp scribix.jar:scribix-javafx.jar:scribix-demo.jar brelo.tablet.demo.FxSketchPad
 *     [--fullscreen] [--desktop-pixels] [--png FILE] [--seconds N] [--commands]
 * </pre>
 *
 * <p>Positions are learned from the pointer (nothing is drawn until the pen has hovered a
 * moment; the pad prints {@value SketchPad#POSITIONS_KNOWN} once they are known), or are the
 * simulated driver's desktop pixels with {@code -Dscribix.driver=simulated} or
 * {@code --desktop-pixels}. {@code --fullscreen} covers the screen with an undecorated
 * stage; {@code --seconds N} ends the pad after N seconds, {@code --commands} takes the
 * commands of {@link SketchPad}'s and ends when they end, and {@code --png} writes the canvas
 * (a snapshot) when it ends. The launcher is no {@code Application}, so it runs on the class
 * path.
 */
public final class FxSketchPad {
    private double lastX;
    private double lastY;
    private final GraphicsContext pen;
    /** The newest event: where on the canvas, and its pressure; on the FX thread only. */
    private PenEvent newest;

    private FxSketchPad(Canvas canvas) {
        pen = canvas.getGraphicsContext2D();
        pen.setFill(Color.WHITE);
        pen.fillRect(0, 0, canvas.getWidth(), canvas.getHeight());
        pen.setLineCap(StrokeLineCap.ROUND);
    }

    /** A segment from the last place to this one while the pen presses, as wide as it presses. */
    private void draw(PenEvent event) {
        if (event.getEventType() != PenEvent.PEN_PRESSED) {
            double widest = event.isEraser() ? SketchPad.ERASER_WIDEST : SketchPad.WIDEST;
            pen.setStroke(event.isEraser() ? Color.WHITE : Color.rgb(0x1B, 0x2A, 0x49));
            pen.setLineWidth(SketchPad.THINNEST + (widest - SketchPad.THINNEST) * event.getPressure());
            pen.strokeLine(lastX, lastY, event.getX(), event.getY());
        }
        lastX = event.getX();
        lastY = event.getY();
    }

    /** The answer to {@code newest}, as {@link SketchPad#newest()} gives it. */
    private String newest() {
        return newest == null ? SketchPad.NEWEST + " none"
                : String.format(java.util.Locale.ROOT, "%s %.2f %.2f %.3f", SketchPad.NEWEST, newest.getX(),
                        newest.getY(), newest.getPressure());
    }

    public static void main(String[] args) {
        SketchPad.Options options;
        try {
            options = SketchPad.Options.parse(args);
        } catch (IllegalArgumentException e) {
            System.err.println(e.getMessage());
            System.exit(2);
            return;
        }
        Platform.startup(() -> open(options));
    }

    private static void open(SketchPad.Options options) {
        Rectangle2D screen = Screen.getPrimary().getBounds();
        Stage stage = options.fullscreen() ? new Stage(StageStyle.UNDECORATED) : new Stage();
        double width = options.fullscreen() ? screen.getWidth() : Math.max(320, screen.getWidth() / 2);
        double height = options.fullscreen() ? screen.getHeight() : Math.max(180, screen.getHeight() / 2);
        Canvas canvas = new Canvas(width, height);
        FxSketchPad pad = new FxSketchPad(canvas);
        stage.setTitle("Scribix sketch pad (JavaFX)");
        stage.setScene(new Scene(new StackPane(canvas)));
        if (options.fullscreen()) {
            stage.setX(screen.getMinX());
            stage.setY(screen.getMinY());
        }
        PenEventSource source = new PenEventSource(canvas);
        canvas.addEventHandler(PenEvent.PEN_PRESSED, pad::draw);
        canvas.addEventHandler(PenEvent.PEN_DRAGGED, pad::draw);
        canvas.addEventHandler(PenEvent.ANY, event -> pad.newest = event);
        source.positionsKnownProperty().addListener((property, before, known) -> {
            if (known) {
                System.out.println(SketchPad.POSITIONS_KNOWN);
            }
        });
        source.failureProperty().addListener((property, before, failure) -> {
            if (failure != null) {
                System.err.println("The pen stream ended: " + failure.getMessage());
            }
        });
        if (options.desktopPixels()) {
            source.setScreenMapping(ScreenMapping.desktopPixels());
        }
        stage.setOnHidden(hidden -> {
            source.stop();
            if (options.png() != null) {
                writePng(canvas, options.png());
                System.out.println("The picture is " + options.png().getAbsolutePath());
            }
            Platform.runLater(Platform::exit);   // once the stage is hidden, not while it hides
        });
        stage.show();
        try {
            source.start();
        } catch (RuntimeException refused) {
            System.err.println(refused.getMessage());
            Platform.exit();
            System.exit(1);
        }
        if (options.commands()) {
            // Answered on the FX thread, after the events handed to it before.
            SketchPad.readCommandsAside(() -> Platform.runLater(() -> System.out.println(pad.newest())),
                    () -> Platform.runLater(stage::hide));
        }
        if (options.seconds() > 0) {
            Thread end = new Thread(() -> {
                try {
                    Thread.sleep((long) (options.seconds() * 1000));
                } catch (InterruptedException e) {
                    return;
                }
                Platform.runLater(stage::hide);
            }, "sketch pad timer");
            end.setDaemon(true);
            end.start();
        }
    }

    /** The canvas as a PNG, pixel by pixel: no javafx.swing needed. */
    private static void writePng(Canvas canvas, File file) {
        WritableImage snapshot = canvas.snapshot(null, null);
        int width = (int) snapshot.getWidth();
        int height = (int) snapshot.getHeight();
        BufferedImage picture = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        PixelReader pixels = snapshot.getPixelReader();
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                picture.setRGB(x, y, pixels.getArgb(x, y));
            }
        }
        try {
            ImageIO.write(picture, "png", file);
        } catch (IOException e) {
            throw new UncheckedIOException("could not write " + file, e);
        }
    }
}
