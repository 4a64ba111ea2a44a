package brelo.tablet.fx;

import java.awt.GraphicsConfiguration;
import java.awt.GraphicsDevice;
import java.awt.GraphicsEnvironment;
import java.awt.HeadlessException;
import java.awt.Rectangle;
import java.awt.geom.AffineTransform;
import javafx.geometry.Point2D;
import javafx.geometry.Rectangle2D;
import javafx.stage.Screen;

/**
 * AWT's screen coordinates, in which the pen stream places reports, to JavaFX's. Each
 * toolkit may scale the screen on its own (AWT by {@code sun.java2d.uiScale}, JavaFX by
 * {@code glass.gtk.uiScale}; both by {@code GDK_SCALE}), so a place goes through the
 * device pixels of the screen it lies on: AWT's user space times that AWT screen's scale,
 * then over the scale of the JavaFX screen that holds those pixels. Where both scale alike
 * nothing changes. On several screens of different scales each screen's own scales are
 * used; a place on no screen keeps the primary screens' scales.
 */
final class ScreenScale {
    private ScreenScale() {}

    static Point2D toFxScreen(double awtX, double awtY) {
        double[] awtScale = awtScaleAt(awtX, awtY);
        double pixelX = awtX * awtScale[0];
        double pixelY = awtY * awtScale[1];
        Screen holding = Screen.getPrimary();
        for (Screen screen : Screen.getScreens()) {
            Rectangle2D logical = screen.getBounds();
            double left = logical.getMinX() * screen.getOutputScaleX();
            double top = logical.getMinY() * screen.getOutputScaleY();
            if (pixelX >= left && pixelY >= top && pixelX < left + logical.getWidth() * screen.getOutputScaleX()
                    && pixelY < top + logical.getHeight() * screen.getOutputScaleY()) {
                holding = screen;
                break;
            }
        }
        return new Point2D(pixelX / holding.getOutputScaleX(), pixelY / holding.getOutputScaleY());
    }

    /** The device pixels per unit of AWT's user space on the AWT screen at that place. */
    private static double[] awtScaleAt(double x, double y) {
        try {
            GraphicsEnvironment environment = GraphicsEnvironment.getLocalGraphicsEnvironment();
            GraphicsConfiguration chosen = environment.getDefaultScreenDevice().getDefaultConfiguration();
            for (GraphicsDevice device : environment.getScreenDevices()) {
                Rectangle bounds = device.getDefaultConfiguration().getBounds();
                if (bounds.contains(x, y)) {
                    chosen = device.getDefaultConfiguration();
                    break;
                }
            }
            AffineTransform transform = chosen.getDefaultTransform();
            return new double[] {transform.getScaleX(), transform.getScaleY()};
        } catch (HeadlessException noScreens) {
            return new double[] {1, 1};
        }
    }
}
