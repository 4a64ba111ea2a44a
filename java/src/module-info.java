/**
 * Pen-tablet input for Java programs through the Wintab driver: {@link brelo.tablet.Scribix}
 * and the classes around it. Loading the native library needs native access on JDK 24 and
 * later: {@code --enable-native-access=brelo.tablet}.
 */
module brelo.tablet {
    // The pen stream speaks in AWT's geometry and finds the pointer through AWT.
    requires transitive java.desktop;

    exports brelo.tablet;
}
