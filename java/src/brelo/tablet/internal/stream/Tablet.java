package brelo.tablet.internal.stream;

import brelo.tablet.Scribix;

/** What a pen stream reads: the native library ({@link #NATIVE}), or a stand-in in tests. */
public interface Tablet {
    /** Opens the tablet context, on the thread that will read it. */
    void open();

    /** The newest report since the last read, into {@code packet}; whether there was one. */
    boolean read(int[] packet);

    void close();

    /** Whether the driver still answers. */
    boolean available();

    /** The process's one tablet context, through {@link Scribix}. */
    Tablet NATIVE = new Tablet() {
        @Override
        public void open() {
            Scribix.initializeTablet();
        }

        @Override
        public boolean read(int[] packet) {
            return Scribix.readPacket(packet);
        }

        @Override
        public void close() {
            Scribix.closeTablet();
        }

        @Override
        public boolean available() {
            return Scribix.tabletAvailable();
        }
    };
}
