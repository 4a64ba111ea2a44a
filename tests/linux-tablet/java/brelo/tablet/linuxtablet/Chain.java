package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Path;

/**
 * The two ways a Java program on Linux meets a pen tablet, each a desktop the tests start:
 * an X11 session (Xorg and its wacom input driver) and a Wayland session, where the program
 * is an X client of a rootless Xwayland. One test body runs on either.
 */
enum Chain {
    XORG {
        @Override
        Desktop start(Path folder) throws IOException, InterruptedException {
            return XorgDesktop.start(folder);
        }
    },
    XWAYLAND {
        @Override
        Desktop start(Path folder) throws IOException, InterruptedException {
            assumeTrue(XwaylandDesktop.built(),
                    "wayland-pen is not built (it needs xwayland, libwayland-dev, wayland-protocols and"
                            + " libxcb-composite0-dev: scripts/install-deps all)");
            return XwaylandDesktop.start(folder);
        }
    };

    /** Starts this chain's desktop in {@code folder}; skips the test where this build has no such chain. */
    abstract Desktop start(Path folder) throws IOException, InterruptedException;

    /** Stops what an earlier run of a test left running in {@code folder}, by the pids it recorded. */
    static void stopLeftovers(Path folder) throws IOException, InterruptedException {
        XorgDesktop.stopLeftover(folder);
        XwaylandDesktop.stopLeftover(folder);
    }
}
