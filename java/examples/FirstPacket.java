import brelo.tablet.Scribix;
import brelo.tablet.TabletPacket;

/** The README's first program: one poll of the tablet, and the pressure of what came. */
public final class FirstPacket {
    public static void main(String[] args) {
        if (Scribix.tabletAvailable()) {
            Scribix.initializeTablet();            // throws ScribixException when the driver refuses
            int[] packet = new int[TabletPacket.ARRAY_LENGTH];
            if (Scribix.readPacket(packet)) {      // poll: the newest packet since the last call
                TabletPacket pen = TabletPacket.from(packet);
                double pressure = pen.pressureFraction();   // 0..1
                System.out.println("pressure " + pressure);
            }
            Scribix.closeTablet();
        }
    }
}
