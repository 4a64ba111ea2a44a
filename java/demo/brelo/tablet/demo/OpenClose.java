package brelo.tablet.demo;

import brelo.tablet.Scribix;
import brelo.tablet.ScribixException;

/** Loads the library, asks for a tablet, opens and closes it, and says what happened. */
public final class OpenClose {
    private OpenClose() {}

    public static void main(String[] args) {
        System.out.println("Loading the scribix library (from the jar, or from -Dscribix.library.path)");
        boolean available = Scribix.tabletAvailable();
        System.out.println(available ? "A tablet driver answers." : "No tablet driver answers.");
        try {
            Scribix.initializeTablet();
            System.out.println("Tablet context opened.");
            Scribix.initializeTablet();
            System.out.println("Tablet context opened again (the first one was closed).");
        } catch (ScribixException e) {
            System.out.println("Could not open the tablet context: " + e.getMessage());
            System.exit(1);
        } finally {
            Scribix.closeTablet();
        }
        System.out.println("Tablet context closed.");
    }
}
