package brelo.tablet.fx;

import brelo.tablet.PenSample;
import brelo.tablet.fx.MonitorMatch.Area;
import java.awt.GraphicsConfiguration;
import java.awt.GraphicsDevice;
import java.awt.GraphicsEnvironment;
import java.awt.HeadlessException;
import java.awt.Rectangle;
import java.awt.geom.AffineTransform;
import java.util.ArrayList;
import java.util.List;
import javafx.geometry.Point2D;
import javafx.geometry.Rectangle2D;
import javafx.stage.Screen;
import javafx.stage.Window;

/**
 * AWT's screen coordinates, in which the pen stream places reports, to JavaFX's, for a node
 * in a window. A window is laid out in the units of the one JavaFX screen that holds most of
 * it, even where it straddles two, so a place goes to that screen's coordinates: into the
 * units of the AWT screen of its monitor first ({@link PenSample#screenPositionOn}, through
 * device pixels where the place lies on another screen of another scale), then to JavaFX's
 * on that monitor ({@link MonitorMatch}). Each toolkit may scale a screen on its own (AWT by
 * {@code sun.java2d.uiScale}, JavaFX by {@code glass.gtk.uiScale}; both by
 * {@code GDK_SCALE}; on Windows each monitor has its own), and JavaFX lays out Windows'
 * monitors otherwise than AWT does; per monitor both are exact. Where the monitors cannot be
 * matched (AWT headless, say), the place goes through the scales as though every origin were
 * scaled, as on GTK.
 */
final class ScreenScale {
    private ScreenScale() {}

    /** A report's place in JavaFX's screen coordinates, in the units of {@code window}'s screen. */
    static Point2D toFxScreen(PenSample sample, Window window) {
        List<Screen> fxScreens = Screen.getScreens();
        List<Area> fx = new ArrayList<>(fxScreens.size());
        for (Screen screen : fxScreens) {
            Rectangle2D b = screen.getBounds();
            fx.add(new Area(b.getMinX(), b.getMinY(), b.getWidth(), b.getHeight(), screen.getOutputScaleX(),
                    screen.getOutputScaleY()));
        }
        List<GraphicsConfiguration> configurations = new ArrayList<>();
        try {
            for (GraphicsDevice device : GraphicsEnvironment.getLocalGraphicsEnvironment().getScreenDevices()) {
                configurations.add(device.getDefaultConfiguration());
            }
        } catch (HeadlessException noScreens) {
            // No AWT screen to match: through the scales alone.
        }
        List<Area> awt = new ArrayList<>(configurations.size());
        for (GraphicsConfiguration configuration : configurations) {
            awt.add(areaOf(configuration));
        }
        int[] sameMonitor = MonitorMatch.sameMonitors(awt, fx);
        int fxScreen = MonitorMatch.holdingMost(fx, window.getX(), window.getY(), window.getWidth(),
                window.getHeight());
        int awtScreen = indexOf(sameMonitor, fxScreen);
        if (awtScreen < 0) {
            // A window on no screen, or one no AWT screen matches: the monitor of the place.
            for (int i = 0; i < awt.size() && awtScreen < 0; i++) {
                awtScreen = awt.get(i).holds(sample.screenX(), sample.screenY()) ? i : -1;
            }
            fxScreen = awtScreen < 0 ? -1 : sameMonitor[awtScreen];
        }
        if (awtScreen < 0 || fxScreen < 0) {
            return throughScaledOrigins(sample.screenX(), sample.screenY(), awt, fx);
        }
        java.awt.geom.Point2D.Double onIt = sample.screenPositionOn(configurations.get(awtScreen));
        java.awt.geom.Point2D.Double place = MonitorMatch.toFx(awt.get(awtScreen), fx.get(fxScreen), onIt.x, onIt.y);
        return new Point2D(place.x, place.y);
    }

    private static Area areaOf(GraphicsConfiguration configuration) {
        Rectangle b = configuration.getBounds();
        AffineTransform scale = configuration.getDefaultTransform();
        return new Area(b.x, b.y, b.width, b.height, scale.getScaleX(), scale.getScaleY());
    }

    private static int indexOf(int[] values, int value) {
        for (int i = 0; value >= 0 && i < values.length; i++) {
            if (values[i] == value) {
                return i;
            }
        }
        return -1;
    }

    /**
     * As GTK lays screens out: device pixels are AWT's coordinates times the scale of the AWT
     * screen at the place (1 with none), and JavaFX's those over the scale of the JavaFX
     * screen that holds them (the first's where none does).
     */
    private static Point2D throughScaledOrigins(double x, double y, List<Area> awt, List<Area> fx) {
        double scaleX = 1;
        double scaleY = 1;
        for (Area screen : awt) {
            if (screen.holds(x, y)) {
                scaleX = screen.scaleX();
                scaleY = screen.scaleY();
                break;
            }
        }
        double pixelX = x * scaleX;
        double pixelY = y * scaleY;
        Area holding = fx.get(0);
        for (Area screen : fx) {
            Area inPixels = new Area(screen.x() * screen.scaleX(), screen.y() * screen.scaleY(),
                    screen.width() * screen.scaleX(), screen.height() * screen.scaleY(), 1, 1);
            if (inPixels.holds(pixelX, pixelY)) {
                holding = screen;
                break;
            }
        }
        return new Point2D(pixelX / holding.scaleX(), pixelY / holding.scaleY());
    }
}
