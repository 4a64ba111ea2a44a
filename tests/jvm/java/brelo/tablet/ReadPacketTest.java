package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.sim.SimulatedDriver;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class ReadPacketTest {
    // The simulated default tablet: cursor 1 is a pen tip, 2 an eraser; both use button 0
    // for pressure with press mark 30; pressure axis 0..1023.
    static final int TIP = 1;
    static final int ERASER = 2;

    @BeforeEach
    void openContext() {
        LibraryState.forgetCalibration();
        Scribix.initializeTablet();
    }

    @AfterEach
    void closeContext() {
        Scribix.closeTablet();
    }

    @Test
    void aPenPressedDownReportsPressureAboveItsPressMark() {
        SimulatedDriver.queuePacket(TIP, 1, 1200, -340, 7, 530, 1800, 600);
        int[] packet = new int[8];
        assertTrue(Scribix.readPacket(packet));
        assertArrayEquals(new int[] {1200, -340, 7, 500, 993, 1800, 600, TIP}, packet);
    }

    @Test
    void aHoveringPenReportsPressureAboveTheAxisMinimum() {
        SimulatedDriver.queuePacket(ERASER, 0, 10, 20, 30, 12, 0, 900);
        int[] packet = new int[8];
        assertTrue(Scribix.readPacket(packet));
        assertArrayEquals(new int[] {10, 20, 30, 12, 1023, 0, 900, ERASER}, packet);
    }

    @Test
    void belowThePressMarkPressureIsNegative() {
        SimulatedDriver.setCursor(7, 0, new byte[] {0, 1, 2}, new int[] {250, 300});
        SimulatedDriver.queuePacket(7, 1, 0, 0, 0, 100, 0, 0);
        int[] packet = new int[8];
        assertTrue(Scribix.readPacket(packet));
        assertEquals(-200, packet[3]);
        assertEquals(723, packet[4]);
    }

    @Test
    void severalPacketsReportOnlyTheNewest() {
        for (int x = 1; x <= 3; x++) {
            SimulatedDriver.queuePacket(TIP, 0, x, 0, 0, 0, 0, 0);
        }
        int[] packet = new int[8];
        assertTrue(Scribix.readPacket(packet));
        assertEquals(3, packet[0]);
        assertFalse(Scribix.readPacket(packet), "nothing new since");
        assertEquals(3, packet[0]);
    }

    @Test
    void aQueueLongerThanOneBatchIsDrainedByOneRead() {
        SimulatedDriver.setQueueSize(500);
        Scribix.initializeTablet();
        for (int x = 1; x <= 300; x++) {
            SimulatedDriver.queuePacket(TIP, 0, x, 0, 0, 0, 0, 0);
        }
        int[] packet = new int[8];
        assertTrue(Scribix.readPacket(packet));
        assertEquals(300, packet[0]);
        assertEquals(0, SimulatedDriver.queuedPackets());
    }

    @Test
    void packetsArrivingBetweenReadsAreReportedInTurn() {
        int[] packet = new int[8];
        for (int x = 1; x <= 5; x++) {
            assertFalse(Scribix.readPacket(packet));
            SimulatedDriver.queuePacket(x % 2 == 0 ? ERASER : TIP, 0, x, 0, 0, 0, 0, 0);
            assertTrue(Scribix.readPacket(packet));
            assertEquals(x, packet[0]);
            assertEquals(x % 2 == 0 ? ERASER : TIP, packet[7]);
        }
    }

    @Test
    void aLongerArrayKeepsItsTail() {
        SimulatedDriver.queuePacket(TIP, 0, 1, 2, 3, 4, 5, 6);
        int[] packet = {0, 0, 0, 0, 0, 0, 0, 0, 91, 92};
        assertTrue(Scribix.readPacket(packet));
        assertArrayEquals(new int[] {1, 2, 3, 4, 1023, 5, 6, TIP, 91, 92}, packet);
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 1, 7})
    void aShorterArrayStaysAsItWasAndThePacketIsGone(int length) {
        SimulatedDriver.queuePacket(TIP, 0, 1, 2, 3, 4, 5, 6);
        int[] packet = new int[length];
        java.util.Arrays.fill(packet, 5);
        assertTrue(Scribix.readPacket(packet));
        int[] unchanged = new int[length];
        java.util.Arrays.fill(unchanged, 5);
        assertArrayEquals(unchanged, packet);
        assertFalse(Scribix.readPacket(new int[8]), "not reported again");
    }

    @Test
    void aNullArrayThrowsNullPointerExceptionAndTheQueueIsDrained() {
        SimulatedDriver.queuePacket(TIP, 0, 1, 2, 3, 4, 5, 6);
        assertThrows(NullPointerException.class, () -> Scribix.readPacket(null));
        assertEquals(0, SimulatedDriver.queuedPackets());
        assertThrows(NullPointerException.class, () -> Scribix.readPacket(null), "empty queue too");
    }

    @Test
    void withoutAContextReadingThrowsTheReadError() {
        Scribix.closeTablet();
        SimulatedDriver.queuePacket(TIP, 0, 1, 2, 3, 4, 5, 6);
        int[] packet = {9, 9, 9, 9, 9, 9, 9, 9};
        ScribixException thrown = assertThrows(ScribixException.class, () -> Scribix.readPacket(packet));
        assertEquals("Packet read error.", thrown.getMessage());
        assertArrayEquals(new int[] {9, 9, 9, 9, 9, 9, 9, 9}, packet);
        assertThrows(ScribixException.class, () -> Scribix.readPacket(null));
    }

    @Test
    void aQueueSizeOfZeroOpensButDeliversNothing() {
        SimulatedDriver.setQueueSize(0);
        Scribix.initializeTablet();
        SimulatedDriver.queuePacket(TIP, 0, 1, 2, 3, 4, 5, 6);
        assertFalse(Scribix.readPacket(new int[8]));
    }
}
