package brelo.tablet;

import java.awt.geom.AffineTransform;
import java.awt.geom.Point2D;

/** A map the program gave: the same transform for every report. */
final class AffineMapping implements ScreenMapping {
    private final AffineTransform tabletToScreen;

    AffineMapping(AffineTransform tabletToScreen) {
        this.tabletToScreen = tabletToScreen;
    }

    @Override
    public Point2D.Double toScreen(TabletPacket packet) {
        Point2D.Double screen = new Point2D.Double(packet.x(), packet.y());
        tabletToScreen.transform(screen, screen);
        return screen;
    }
}
