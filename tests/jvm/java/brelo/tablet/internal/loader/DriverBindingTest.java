package brelo.tablet.internal.loader;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.BuiltFiles;
import brelo.tablet.ChildProcess;
import brelo.tablet.JvmProcess;
import brelo.tablet.Scribix;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The library scribix.jar's cache folder holds runs the driver beside it, whatever else the
 * process has: a folder in LD_LIBRARY_PATH with other drivers under the generic and under
 * our own names, or another libwintab32.so loaded before. Another Scribix driver loaded
 * before, under our own name, is refused by name rather than run. Without a display the X
 * Input driver says there is no tablet; the other drivers here are the simulated one, which
 * says there is.
 */
class DriverBindingTest {
    static final Path FOREIGN_DRIVER = Paths.get(System.getProperty("scribix.foreignDriver"));

    /** A JVM of its own: loads what it is told to first, then asks Scribix, and prints both. */
    static final class Child {
        private Child() {}

        public static void main(String[] args) {
            for (String library : args) {
                System.load(library);
            }
            try {
                System.out.println("available " + Scribix.tabletAvailable());
            } catch (Throwable thrown) {
                System.out.println("threw " + thrown);
            }
            try (Stream<String> maps = Files.lines(Paths.get("/proc/self/maps"))) {
                maps.map(line -> line.replaceAll("^\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s*", ""))
                        .filter(path -> path.contains("wintab32")).distinct()
                        .forEach(path -> System.out.println("mapped " + path));
            } catch (Exception unreadable) {
                System.out.println("maps " + unreadable);
            }
        }
    }

    /** One process: what LD_LIBRARY_PATH names, what it loads before Scribix, and what must come of it. */
    record Case(String name, boolean libraryPath, List<Path> loadedBefore, boolean refused) {
        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Case> cases() {
        Path simulatedDriver = JvmProcess.LIBRARY_DIR.resolve("libscribix-wintab32.so");
        return Stream.of(
                new Case("LD_LIBRARY_PATH naming other drivers, under the generic name and ours", true, List.of(),
                        false),
                new Case("another libwintab32.so loaded before", false, List.of(FOREIGN_DRIVER), false),
                new Case("another Scribix driver loaded before, from another folder", false, List.of(simulatedDriver),
                        true));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void theProductRunsTheDriverOfItsOwnFolderOrRefuses(Case c, @TempDir Path folder) throws Exception {
        // LD_LIBRARY_PATH's folder: the foreign driver as libwintab32.so, and the simulated
        // driver under our own names.
        Path others = Files.createDirectories(folder.resolve("others"));
        Files.copy(FOREIGN_DRIVER, others.resolve("libwintab32.so"));
        for (String name : List.of("libscribix-wintab32.so", "libscribix-user32.so")) {
            Files.copy(JvmProcess.LIBRARY_DIR.resolve(name), others.resolve(name));
        }
        Path cache = folder.resolve("cache");
        List<String> command = new ArrayList<>(List.of(JvmProcess.JAVA, "-Dscribix.cache.dir=" + cache,
                "-cp", BuiltFiles.PRODUCT_JAR + File.pathSeparator + JvmProcess.jarOf(DriverBindingTest.class),
                Child.class.getName()));
        c.loadedBefore().forEach(library -> command.add(library.toString()));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true).directory(folder.toFile());
        for (String variable : List.of("DISPLAY", "WAYLAND_DISPLAY", "SCRIBIX_SESSION", "LD_LIBRARY_PATH", "LD_PRELOAD")) {
            builder.environment().remove(variable);
        }
        if (c.libraryPath()) {
            builder.environment().put("LD_LIBRARY_PATH", others.toString());
        }
        String output;
        try (ChildProcess child = ChildProcess.start(builder)) {
            ChildProcess.Finished finished = child.finish();
            output = finished.output();
            assertEquals(0, finished.status(), output);
        }
        if (c.refused()) {
            assertTrue(output.contains("threw ") && output.contains("another Scribix driver, " + c.loadedBefore().get(0)
                    + ", is loaded in this process already"), output);
            return;
        }
        assertTrue(output.contains("available false"), "the X Input driver answered, without a display: " + output);
        List<String> mapped = output.lines().filter(line -> line.startsWith("mapped ")).toList();
        List<String> drivers = mapped.stream().filter(line -> line.endsWith("/libscribix-wintab32.so")).toList();
        assertEquals(1, drivers.size(), output);
        assertTrue(Paths.get(drivers.get(0).substring("mapped ".length())).startsWith(cache),
                "the driver of the cache's folder: " + output);
    }
}
