package brelo.tablet;

/**
 * Pen-tablet input through the Wintab driver: position, pressure calibrated per cursor,
 * and orientation.
 *
 * <p>The usual order is {@link #tabletAvailable()}, {@link #initializeTablet()}, then
 * {@link #readPacket(int[])} repeatedly, then {@link #closeTablet()}. The native library
 * {@code scribix} is loaded when this class is initialised.
 *
 * <p>The methods are {@code synchronized}: the native state is process-wide and
 * unguarded, so calls from different threads run one at a time.
 */
public final class Scribix {
    static {
        System.loadLibrary("scribix");
    }

    private Scribix() {}

    /** Returns whether a Wintab driver answers. Needs no open context; never throws. */
    public static synchronized native boolean tabletAvailable();

    /**
     * Opens the tablet context, closing any context opened before.
     *
     * @throws ScribixException with "Could not initialize tablet." when the driver
     *     refuses; no context is open afterwards
     */
    public static synchronized native void initializeTablet() throws ScribixException;

    /** Closes the tablet context; does nothing when none is open. Never throws. */
    public static synchronized native void closeTablet();

    /**
     * Takes every packet the driver queued since the previous call and copies the newest
     * one into the first eight elements of {@code packet}.
     *
     * @return whether a packet was taken
     * @throws ScribixException with "Packet read error." when no context is open
     */
    public static synchronized native boolean readPacket(int[] packet) throws ScribixException;
}
