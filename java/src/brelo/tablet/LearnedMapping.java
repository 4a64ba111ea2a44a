package brelo.tablet;

import brelo.tablet.internal.stream.PointerMapping;
import java.awt.geom.Point2D;

/**
 * The mapping learned from the system pointer, as {@link ScreenMapping#learnedFromPointer()}
 * gives it: the learning itself is the stream's machinery ({@link PointerMapping}), which a
 * stream with this mapping pairs its reports with.
 */
final class LearnedMapping implements ScreenMapping {
    private final PointerMapping learning;

    LearnedMapping(PointerMapping learning) {
        this.learning = learning;
    }

    PointerMapping learning() {
        return learning;
    }

    @Override
    public Point2D.Double toScreen(TabletPacket packet) {
        return learning.toScreen(packet);
    }
}
