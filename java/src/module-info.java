/**
 * Pen-tablet input for Java programs through the Wintab driver: {@link brelo.tablet.Scribix}
 * and the classes around it. Loading the native library needs native access on JDK 24 and
 * later: {@code --enable-native-access=brelo.tablet}.
 */
// "module": brelo.tablet.fx, which the hand-over is exported to, is built after this module.
@SuppressWarnings("module")
module brelo.tablet {
    // The pen stream speaks in AWT's geometry and finds the pointer through AWT.
    requires transitive java.desktop;

    exports brelo.tablet;
    // The pen events for JavaFX hand reports to the FX thread as the stream does to AWT's.
    exports brelo.tablet.internal.handover to brelo.tablet.fx;
}
