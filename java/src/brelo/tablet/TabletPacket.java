package brelo.tablet;

/**
 * One packet as {@link Scribix#readPacket(int[])} reports it: the eight elements of its
 * array under names, with the pressure as a fraction and the cursor convention of common
 * drivers. Instances are immutable and hold no reference to the array they came from.
 *
 * <pre>{@code
 * int[] buffer = new int[TabletPacket.ARRAY_LENGTH];
 * if (Scribix.readPacket(buffer)) {
 *     TabletPacket packet = TabletPacket.from(buffer);
 *     double pressure = packet.pressureFraction();   // 0..1
 * }
 * }</pre>
 *
 * @param x element 0: x, in the context's output coordinates
 * @param y element 1: y, in the context's output coordinates
 * @param z element 2: z, in the context's output coordinates
 * @param pressure element 3: the pressure above the active base; negative below the
 *     press mark while the tip is down
 * @param pressureSpan element 4: the span that goes with that base, the most
 *     {@code pressure} is meant to reach; 0 or less on devices without a pressure axis
 * @param azimuth element 5: azimuth, as the driver reports it (tenths of a degree on
 *     common drivers)
 * @param altitude element 6: altitude, as the driver reports it (tenths of a degree on
 *     common drivers)
 * @param cursor element 7: the cursor number, which tool on which tablet; the driver's
 *     number is unsigned, so numbers above {@link Integer#MAX_VALUE} appear negative
 */
public record TabletPacket(
        int x, int y, int z, int pressure, int pressureSpan, int azimuth, int altitude, int cursor) {

    /** The number of elements {@link Scribix#readPacket(int[])} writes: 8. */
    public static final int ARRAY_LENGTH = 8;

    // On common drivers cursors come in threes per tablet: puck, pen tip, eraser.
    private static final int CURSORS_PER_TABLET = 3;
    private static final int PEN_TIP = 1;
    private static final int ERASER = 2;

    /**
     * Makes a packet of the first eight elements of an array that
     * {@link Scribix#readPacket(int[])} filled; elements from index 8 on are ignored.
     *
     * @param packet the array, at least {@value #ARRAY_LENGTH} elements long
     * @return the packet those elements describe
     * @throws NullPointerException when {@code packet} is {@code null}
     * @throws IllegalArgumentException when {@code packet} has fewer than
     *     {@value #ARRAY_LENGTH} elements ({@code readPacket} leaves such an array as it
     *     was, so it holds no packet)
     */
    public static TabletPacket from(int[] packet) {
        if (packet == null) {
            throw new NullPointerException("packet array is null");
        }
        if (packet.length < ARRAY_LENGTH) {
            throw new IllegalArgumentException("a packet array has " + ARRAY_LENGTH
                    + " elements; this one has " + packet.length);
        }
        return new TabletPacket(
                packet[0], packet[1], packet[2], packet[3], packet[4], packet[5], packet[6], packet[7]);
    }

    /**
     * Returns the pressure as a fraction of its span, clamped to 0..1: 0 below the press
     * mark (where {@code pressure} is negative), 1 at or above the span (some drivers
     * exceed it), and 0 when the span is 0 or less.
     *
     * @return {@code pressure / pressureSpan}, clamped to 0..1
     */
    public double pressureFraction() {
        if (pressureSpan <= 0 || pressure <= 0) {
            return 0.0;
        }
        return Math.min(1.0, pressure / (double) pressureSpan);
    }

    /**
     * Returns whether the cursor is a pen tip by the convention of common drivers: the
     * cursor number modulo 3 is 1. It is a convention, not a guarantee: a driver may
     * number its cursors otherwise.
     *
     * @return {@code true} when the cursor number modulo 3 is 1
     */
    public boolean isPenTip() {
        return Integer.remainderUnsigned(cursor, CURSORS_PER_TABLET) == PEN_TIP;
    }

    /**
     * Returns whether the cursor is an eraser (the pen's other end) by the convention of
     * common drivers: the cursor number modulo 3 is 2. It is a convention, not a
     * guarantee: a driver may number its cursors otherwise.
     *
     * @return {@code true} when the cursor number modulo 3 is 2
     */
    public boolean isEraser() {
        return Integer.remainderUnsigned(cursor, CURSORS_PER_TABLET) == ERASER;
    }
}
