package brelo.tablet.linuxtablet;

import java.util.Arrays;

/**
 * One report of {@code readPacket}: elements 0 to 7 of the packet array, as the child JVM
 * printed them.
 */
record Report(int x, int y, int z, int pressure, int span, int azimuth, int altitude, int cursor) {
    /** Parses the eight numbers of a {@code packet ...} answer. */
    static Report parse(String elements) {
        int[] e = Arrays.stream(elements.trim().split(" ")).mapToInt(Integer::parseInt).toArray();
        if (e.length != 8) {
            throw new IllegalArgumentException("a report has 8 elements, not: " + elements);
        }
        return new Report(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]);
    }

    @Override
    public String toString() {
        return "cursor " + cursor + " x " + x + " y " + y + " z " + z + " pressure " + pressure + "/" + span
                + " azimuth " + azimuth + " altitude " + altitude;
    }
}
