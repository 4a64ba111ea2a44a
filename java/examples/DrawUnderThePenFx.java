// The README's JavaFX program: a window that draws under the pen. It compiles as it stands
// (docs.examples_compile), and the README shows its heart.
import brelo.tablet.fx.PenEvent;
import brelo.tablet.fx.PenEventSource;
import javafx.application.Platform;
import javafx.beans.binding.Bindings;
import javafx.scene.Scene;
import javafx.scene.canvas.Canvas;
import javafx.scene.canvas.GraphicsContext;
import javafx.scene.layout.BorderPane;
import javafx.scene.text.Text;
import javafx.stage.Stage;

public final class DrawUnderThePenFx {
    public static void main(String[] args) {
        Platform.startup(() -> {                        // no Application: it runs on the class path
            Canvas canvas = new Canvas(800, 600);
            GraphicsContext ink = canvas.getGraphicsContext2D();
            PenEventSource pen = new PenEventSource(canvas);
            double[] last = new double[2];               // where the stroke is, in the canvas
            canvas.addEventHandler(PenEvent.PEN_PRESSED, e -> {
                last[0] = e.getX();
                last[1] = e.getY();
            });
            canvas.addEventHandler(PenEvent.PEN_DRAGGED, e -> {
                ink.setLineWidth(1 + 9 * e.getPressure());   // 0..1
                ink.strokeLine(last[0], last[1], e.getX(), e.getY());
                last[0] = e.getX();
                last[1] = e.getY();
            });
            Text status = new Text();
            status.textProperty().bind(Bindings.when(pen.positionsKnownProperty())
                    .then("Draw.").otherwise("Hover the pen over the screen for a moment, then draw."));
            Stage stage = new Stage();
            stage.setTitle("Draw under the pen");
            stage.setScene(new Scene(new BorderPane(canvas, null, null, status, null)));
            stage.setOnHidden(hidden -> pen.stop());    // on the FX thread, as start
            stage.show();
            pen.start();                                 // opens the tablet context
        });
    }
}
