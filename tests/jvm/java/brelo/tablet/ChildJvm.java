package brelo.tablet;

import brelo.tablet.sim.SimulatedDriver;

/** Runs in a JVM of its own for {@link IsolatedJvmTest}; prints what it sees. */
final class ChildJvm {
    private ChildJvm() {}

    public static void main(String[] args) {
        try {
            switch (args[0]) {
                case "refused-open":
                    SimulatedDriver.setOpenHandle(0);
                    Scribix.initializeTablet();
                    System.out.println("initializeTablet returned");
                    break;
                case "probe":
                    System.out.println("tabletAvailable answered " + Scribix.tabletAvailable());
                    break;
                case "stream":
                    PenStream stream = new PenStream(new PenListener() {
                        @Override
                        public void penSamples(java.util.List<PenSample> samples) {}

                        @Override
                        public void penStreamFailed(RuntimeException failure) {}
                    });
                    stream.start();
                    System.out.println("started, running " + stream.isRunning());
                    stream.stop();
                    break;
                default:
                    throw new IllegalArgumentException(args[0]);
            }
        } catch (Throwable thrown) {
            System.out.println(thrown);
        }
    }
}
