package brelo.tablet.sim;

/**
 * Test-only view of how the library enters the simulated driver: the driver counts every
 * entry that finds another one still inside it.
 */
public final class DriverEntries {
    static {
        System.loadLibrary("scribix_simcontrol");
    }

    private DriverEntries() {}

    /** Entries of the library into the driver that overlapped another (0 after reset). */
    public static native int overlapping();

    /** Enters the driver as the library would, but without Java's serialisation. */
    public static native int enterUnserialised();
}
