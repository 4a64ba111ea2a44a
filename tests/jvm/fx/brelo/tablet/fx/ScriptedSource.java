package brelo.tablet.fx;

import brelo.tablet.ScriptedPen;
import javafx.scene.Node;

/** A pen event source whose streams read a {@link ScriptedPen}, for the JavaFX program of the tests. */
public final class ScriptedSource {
    private ScriptedSource() {}

    public static PenEventSource on(Node target, ScriptedPen pen) {
        return new PenEventSource(target, pen.streams());
    }
}
