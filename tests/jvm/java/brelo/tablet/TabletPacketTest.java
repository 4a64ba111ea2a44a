package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.sim.SimulatedDriver;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class TabletPacketTest {
    private static int[] packetWith(int pressure, int span) {
        return new int[] {100, 200, 0, pressure, span, 900, 450, 1};
    }

    static Stream<Arguments> pressureFractions() {
        return Stream.of(
                Arguments.of("half the span", packetWith(500, 1000), 0.5),
                Arguments.of("not pressed", packetWith(0, 993), 0.0),
                Arguments.of("at the span", packetWith(993, 993), 1.0),
                Arguments.of("below the press mark", packetWith(-200, 723), 0.0),
                Arguments.of("above the span", packetWith(1100, 1023), 1.0),
                Arguments.of("span 0", packetWith(12, 0), 0.0),
                Arguments.of("negative span, negative pressure", packetWith(-30, -30), 0.0),
                Arguments.of("negative span, positive pressure", packetWith(5, -30), 0.0),
                Arguments.of("largest span", packetWith(Integer.MAX_VALUE, Integer.MAX_VALUE), 1.0),
                Arguments.of("smallest pressure", packetWith(Integer.MIN_VALUE, 1023), 0.0),
                Arguments.of("longer array", new int[] {0, 0, 0, 250, 1000, 0, 0, 1, 9999, 1}, 0.25));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("pressureFractions")
    void pressureFractionIsClampedToZeroToOne(String name, int[] array, double fraction) {
        assertEquals(fraction, TabletPacket.from(array).pressureFraction(), 1e-12);
    }

    @Test
    void eachElementHasItsName() {
        TabletPacket packet = TabletPacket.from(new int[] {11, 12, 13, 14, 15, 16, 17, 18});
        assertEquals(11, packet.x());
        assertEquals(12, packet.y());
        assertEquals(13, packet.z());
        assertEquals(14, packet.pressure());
        assertEquals(15, packet.pressureSpan());
        assertEquals(16, packet.azimuth());
        assertEquals(17, packet.altitude());
        assertEquals(18, packet.cursor());
    }

    @Test
    void laterChangesToTheArrayLeaveThePacketAlone() {
        int[] array = packetWith(500, 1000);
        TabletPacket packet = TabletPacket.from(array);
        array[3] = 0;
        assertEquals(500, packet.pressure());
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 1, 7})
    void anArrayShorterThanAPacketIsRefused(int length) {
        IllegalArgumentException thrown =
                assertThrows(IllegalArgumentException.class, () -> TabletPacket.from(new int[length]));
        assertTrue(thrown.getMessage().contains("has " + length), thrown.getMessage());
    }

    @Test
    void aNullArrayIsRefused() {
        assertThrows(NullPointerException.class, () -> TabletPacket.from(null));
    }

    // -1 and -2 are the driver's unsigned 4294967295 and 4294967294: 0 and 2 modulo 3.
    @ParameterizedTest(name = "cursor {0}")
    @CsvSource({
        "0, false, false",
        "1, true, false",
        "2, false, true",
        "3, false, false",
        "4, true, false",
        "5, false, true",
        "-1, false, false",
        "-2, false, true",
    })
    void tipAndEraserFollowTheCursorNumberModuloThree(int cursor, boolean tip, boolean eraser) {
        TabletPacket packet = new TabletPacket(0, 0, 0, 0, 0, 0, 0, cursor);
        assertEquals(tip, packet.isPenTip(), "tip");
        assertEquals(eraser, packet.isEraser(), "eraser");
    }

    @Test
    void aPacketReadFromTheDriverGivesItsFraction() {
        Scribix.closeTablet();
        SimulatedDriver.reset();
        Scribix.initializeTablet();
        try {
            // The simulated tip's press mark is 30 on a 0..1023 axis: 530 is 500 of 993.
            SimulatedDriver.queuePacket(ReadPacketTest.TIP, 1, 1200, -340, 7, 530, 1800, 600);
            int[] buffer = new int[TabletPacket.ARRAY_LENGTH];
            assertTrue(Scribix.readPacket(buffer));
            TabletPacket packet = TabletPacket.from(buffer);
            assertEquals(500 / 993.0, packet.pressureFraction(), 1e-12);
            assertTrue(packet.isPenTip());
        } finally {
            Scribix.closeTablet();
        }
    }
}
