package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.sim.SimulatedDriver;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class LifecycleTest {
    @BeforeEach
    void freshDriver() {
        Scribix.closeTablet();
        SimulatedDriver.reset();
    }

    @AfterEach
    void closeWhatIsOpen() {
        Scribix.closeTablet();
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 1, 172, -1})
    void tabletAvailableGivesTheDriversAnswer(int answer) {
        SimulatedDriver.setProbeAnswer(answer);
        assertEquals(answer != 0, Scribix.tabletAvailable());
        assertEquals(0, SimulatedDriver.openContexts(), "the probe opens nothing");
    }

    @Test
    void initializeOpensOneContextNamedScribix() {
        Scribix.initializeTablet();
        assertEquals(1, SimulatedDriver.openContexts());
        assertEquals("Scribix", SimulatedDriver.lastOpenedContextName());
        assertTrue(Scribix.tabletAvailable(), "the probe works with a context open");
    }

    @Test
    void initializeAgainClosesTheFirstContextBeforeOpeningAnother() {
        Scribix.initializeTablet();
        SimulatedDriver.setOpenHandle(0x5C1B0002L);
        SimulatedDriver.clearCalls();
        Scribix.initializeTablet();
        assertArrayEquals(
                new int[] {
                    SimulatedDriver.WT_CLOSE, SimulatedDriver.WT_INFO,
                    SimulatedDriver.WT_OPEN, SimulatedDriver.WT_QUEUE_SIZE_GET
                },
                SimulatedDriver.calls());
        assertEquals(1, SimulatedDriver.openContexts());
    }

    static Stream<Arguments> failures() {
        return Stream.of(
                Arguments.of("driver refuses", (Runnable) () -> SimulatedDriver.setOpenHandle(0)),
                Arguments.of("no desktop window", (Runnable) () -> SimulatedDriver.setDesktopWindow(0)),
                Arguments.of("no default context",
                        (Runnable) () -> SimulatedDriver.setDefaultContextDelivered(false)),
                Arguments.of("negative queue size", (Runnable) () -> SimulatedDriver.setQueueSize(-1)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("failures")
    void aFailedInitializeThrowsWithItsMessageAndLeavesNothingOpen(String name, Runnable failure) {
        Scribix.initializeTablet();
        failure.run();
        ScribixException thrown = assertThrows(ScribixException.class, Scribix::initializeTablet);
        assertEquals("Could not initialize tablet.", thrown.getMessage());
        assertEquals(0, SimulatedDriver.openContexts());
        assertThrows(ScribixException.class, () -> Scribix.readPacket(new int[8]),
                "no context after a failed initialize");
    }

    @Test
    void closeIsHarmlessBeforeInitializeAndTwice() {
        Scribix.closeTablet();
        assertEquals(0, SimulatedDriver.calls().length);
        Scribix.initializeTablet();
        Scribix.closeTablet();
        Scribix.closeTablet();
        assertEquals(0, SimulatedDriver.openContexts());
        assertEquals(1, java.util.Arrays.stream(SimulatedDriver.calls())
                .filter(f -> f == SimulatedDriver.WT_CLOSE).count());
    }

    @Test
    void readWithoutAContextThrowsAndLeavesTheArrayAlone() {
        SimulatedDriver.queuePacket(1, 1, 10, 20, 0, 500, 0, 900);
        SimulatedDriver.clearCalls();
        int[] packet = {1, 2, 3, 4, 5, 6, 7, 8};
        ScribixException thrown =
                assertThrows(ScribixException.class, () -> Scribix.readPacket(packet));
        assertEquals("Packet read error.", thrown.getMessage());
        assertArrayEquals(new int[] {1, 2, 3, 4, 5, 6, 7, 8}, packet);
        assertArrayEquals(new int[0], SimulatedDriver.calls(), "the driver is not asked without a context");
        assertEquals(0, SimulatedDriver.openContexts(), "a failed read opens nothing");
    }
}
