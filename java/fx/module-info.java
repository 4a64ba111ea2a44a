/**
 * Pen input for JavaFX: {@link brelo.tablet.fx.PenEvent}s, in the style of JavaFX's own
 * mouse events, fired at a node by a {@link brelo.tablet.fx.PenEventSource} from the pen
 * stream of {@code brelo.tablet}.
 */
module brelo.tablet.fx {
    requires transitive brelo.tablet;
    requires transitive javafx.graphics;

    exports brelo.tablet.fx;
}
