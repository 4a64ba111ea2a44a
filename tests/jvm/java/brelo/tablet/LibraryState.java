package brelo.tablet;

import brelo.tablet.sim.SimulatedDriver;

/**
 * The library keeps the calibration of the last cursor it saw for as long as it is loaded,
 * and every test class shares one loaded library. A test that checks pressure starts from
 * here, so that its first packet is a change of cursor and loads the calibration its own
 * driver answers give.
 */
final class LibraryState {
    /** A cursor number no test configures. */
    static final int UNUSED_CURSOR = 0x7FFFFFF0;

    private LibraryState() {}

    /** Closes any context and leaves the default simulated driver, with no cursor seen. */
    static void forgetCalibration() {
        Scribix.closeTablet();
        SimulatedDriver.reset();
        Scribix.initializeTablet();
        SimulatedDriver.queuePacket(UNUSED_CURSOR, 0, 0, 0, 0, 0, 0, 0);
        Scribix.readPacket(new int[TabletPacket.ARRAY_LENGTH]);
        Scribix.closeTablet();
        SimulatedDriver.reset();
    }
}
