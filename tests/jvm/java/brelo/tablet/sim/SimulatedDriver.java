package brelo.tablet.sim;

/**
 * Test-only control of the simulated Wintab driver (libscribix-wintab32.so) that libscribix.so
 * is bound to in this process.
 */
public final class SimulatedDriver {
    static {
        System.loadLibrary("scribix_simcontrol");
    }

    /** Driver functions, as {@link #calls()} reports them. */
    public static final int WT_INFO = 0;
    public static final int WT_OPEN = 1;
    public static final int WT_CLOSE = 2;
    public static final int WT_PACKETS_GET = 3;
    public static final int WT_GET = 4;
    public static final int WT_QUEUE_SIZE_GET = 5;

    private SimulatedDriver() {}

    /** The default tablet: answers, opens, queue size 32, pen tip cursor 1, eraser 2. */
    public static native void reset();

    public static native void setProbeAnswer(int answer);

    public static native void setDefaultContextDelivered(boolean delivered);

    /** The handle the next opens give; 0 makes the driver refuse. */
    public static native void setOpenHandle(long handle);

    public static native void setQueueSize(int size);

    /** What GetDesktopWindow returns; 0: no desktop. */
    public static native void setDesktopWindow(long window);

    public static native boolean queuePacket(
            int cursor, int buttons, int x, int y, int z, int pressure, int azimuth, int altitude);

    /**
     * One cursor's answers: its normal-pressure button (negative: not delivered), its
     * button map (null: nothing delivered) and its release and press marks (null: not
     * delivered).
     */
    public static native void setCursor(int cursor, int pressureButton, byte[] buttonMap, int[] marks);

    public static native void setPressureAxis(int device, int min, int max);

    /** The driver functions called since the last reset or {@link #clearCalls()}. */
    public static native int[] calls();

    public static native void clearCalls();

    public static native int openContexts();

    public static native int queuedPackets();

    /** lcName of the record handed to the last WTOpenA. */
    public static native String lastOpenedContextName();

    /**
     * Loads a pen session (docs/session-format.md): its tablet replaces the driver's, and
     * its packets arrive as the driver's clock passes their times, counted from the next
     * context opened.
     *
     * @throws IllegalArgumentException with the driver's message ("file:line: field: what
     *     is wrong") when the file cannot be loaded; the driver is then as it was
     */
    public static native void loadSession(String path);

    /** Whether the driver's clock stands still except for {@link #advanceClock(int)}. */
    public static native void useManualClock(boolean manual);

    /**
     * Moves the driver's clock forward.
     *
     * @throws IllegalArgumentException for a negative number of milliseconds
     */
    public static native void advanceClock(int milliseconds);

    /**
     * Entries of the library into the driver that overlapped another (0 after reset): the
     * driver counts every entry that finds another one still inside it.
     */
    public static native int overlappingEntries();

    /** Enters the driver as the library would, but without Java's serialisation. */
    public static native int enterUnserialised();
}
