package brelo.tablet.linuxtablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.linuxtablet.Desktop.ScreenPoint;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;

/**
 * The driver's default system context (WTI_DEFSYSCTX), which the library opens its context
 * from, unchanged in its extents: what a program needs to put a packet on the screen.
 */
record DefaultContext(int outOrgX, int outOrgY, int outExtX, int outExtY, int sysOrgX, int sysOrgY, int sysExtX,
        int sysExtY) {

    /**
     * Parses {@code default-context out <org x> <org y> <ext x> <ext y> sys <org x> <org y>
     * <ext x> <ext y>}. The formulas below hold for origins of 0 and positive extents, as the
     * driver describes its context.
     */
    static DefaultContext parse(String printed) {
        String[] words = printed.trim().split(" ");
        assertTrue(words.length == 11 && words[0].equals("default-context") && words[1].equals("out")
                && words[6].equals("sys"), "the driver's default system context: " + printed);
        int[] n = Stream.of(words[2], words[3], words[4], words[5], words[7], words[8], words[9], words[10])
                .mapToInt(Integer::parseInt).toArray();
        DefaultContext context = new DefaultContext(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
        assertEquals(List.of(0, 0, 0, 0), List.of(context.outOrgX, context.outOrgY, context.sysOrgX, context.sysOrgY),
                "the default context's origins: " + context);
        assertTrue(context.outExtX > 0 && context.outExtY > 0, "the default context's output extents: " + context);
        return context;
    }

    /** The driver library the jar's loader extracted into {@code cache} for a JVM. */
    static Path driverIn(Path cache) throws IOException {
        try (Stream<Path> files = Files.walk(cache)) {
            List<Path> drivers = files.filter(path -> path.getFileName().toString().equals("libscribix-wintab32.so")).toList();
            assertEquals(1, drivers.size(), "the one driver library in " + cache + ": " + drivers);
            return drivers.get(0);
        }
    }

    /**
     * Where a packet's x and y lie on the screen, from the top left:
     * screen x = x × lcSysExtX / lcOutExtX, screen y = (lcOutExtY − 1 − y) × lcSysExtY / lcOutExtY.
     */
    ScreenPoint toScreen(int x, int y) {
        return new ScreenPoint((double) x * sysExtX / outExtX, (double) (outExtY - 1 - y) * sysExtY / outExtY);
    }

    @Override
    public String toString() {
        return "output extents " + outExtX + " × " + outExtY + ", system extents " + sysExtX + " × " + sysExtY;
    }
}
