package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.sim.SimulatedDriver;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** Pen sessions played by the simulated driver, read through {@link Scribix#readPacket}. */
class SessionPlaybackTest {
    static final Path SESSIONS = Paths.get(System.getProperty("scribix.sessions"));

    @TempDir Path folder;

    @BeforeEach
    void manualClock() {
        LibraryState.forgetCalibration();
        SimulatedDriver.useManualClock(true);
    }

    @AfterEach
    void defaultTablet() {
        Scribix.closeTablet();
        SimulatedDriver.reset();
    }

    /**
     * The packet lines of a session: the time, then cursor, buttons, x, y, z, pressure,
     * azimuth and altitude.
     */
    static List<int[]> packetLines(Path file) throws IOException {
        List<int[]> packets = new ArrayList<>();
        for (String line : Files.readAllLines(file)) {
            String[] words = line.split("#", 2)[0].trim().split("\\s+");
            if (words[0].equals("packet")) {
                packets.add(Arrays.stream(words, 1, words.length)
                        .mapToInt(Integer::parseInt)
                        .toArray());
            }
        }
        return packets;
    }

    /**
     * What readPacket gives for a packet line of the default tablet's cursors: tip button 0,
     * press mark 30, axis 0..1023.
     */
    static int[] reported(int[] line) {
        boolean down = (line[2] & 1) != 0;
        return new int[] {
            line[3], line[4], line[5], down ? line[6] - 30 : line[6], down ? 993 : 1023,
            line[7], line[8], line[1]
        };
    }

    @ParameterizedTest
    @ValueSource(strings = {"signature.session", "eraser-pass.session", "light-touch.session"})
    void aSampleSessionPlaysThroughReadPacketAsTheClockAdvances(String name) throws IOException {
        Path file = SESSIONS.resolve(name);
        SimulatedDriver.loadSession(file.toString());
        List<int[]> packets = packetLines(file);
        Scribix.initializeTablet();
        int[] packet = new int[8];
        int now = 0;
        for (int i = 0; i < packets.size(); i++) {
            int time = packets.get(i)[0];
            if (i + 1 < packets.size() && packets.get(i + 1)[0] == time) {
                continue;   // only the newest at each time is reported
            }
            if (time > now + 1) {
                SimulatedDriver.advanceClock(time - 1 - now);
                now = time - 1;
                assertFalse(Scribix.readPacket(packet), "nothing before " + time + " ms");
            }
            SimulatedDriver.advanceClock(time - now);
            now = time;
            assertTrue(Scribix.readPacket(packet), "a packet at " + time + " ms");
            assertArrayEquals(reported(packets.get(i)), packet, "at " + time + " ms");
        }
        SimulatedDriver.advanceClock(60_000);
        assertFalse(Scribix.readPacket(packet), "nothing after the last packet");
    }

    @Test
    void aBadFileThrowsNamingFileLineAndFieldAndTheTabletStaysAsItWas() throws IOException {
        Path bad = folder.resolve("bad.session");
        Files.writeString(bad, "scribix-session 1\n"
                + "axis pressure 0 4095\n"
                + "cursor 1 button 0 map 0 marks 100 200\n"
                + "packet 0 1 1 0 0 0 abc 0 0\n");
        IllegalArgumentException thrown = assertThrows(
                IllegalArgumentException.class, () -> SimulatedDriver.loadSession(bad.toString()));
        assertEquals(bad + ":4: pressure: \"abc\" is not a number", thrown.getMessage());

        Path missing = folder.resolve("missing.session");
        String missingPath = missing.toString();
        thrown = assertThrows(
                IllegalArgumentException.class, () -> SimulatedDriver.loadSession(missingPath));
        String message = thrown.getMessage();
        assertTrue(message.startsWith(missing + ": cannot open: "), message);

        // Still the default pen tip: press mark 30 on a 0..1023 axis.
        Scribix.initializeTablet();
        SimulatedDriver.queuePacket(ReadPacketTest.TIP, 1, 10, 20, 0, 530, 0, 0);
        int[] packet = new int[8];
        assertTrue(Scribix.readPacket(packet));
        assertEquals(500, packet[3]);
        assertEquals(993, packet[4]);
    }

    @Test
    void theControlsRefuseANullPathAndTimeGoingBack() {
        assertThrows(NullPointerException.class, () -> SimulatedDriver.loadSession(null));
        assertThrows(IllegalArgumentException.class, () -> SimulatedDriver.advanceClock(-1));
    }
}
