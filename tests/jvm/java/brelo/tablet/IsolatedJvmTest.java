package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** What a fresh JVM sees when the exception class or the driver library is missing. */
class IsolatedJvmTest {
    @TempDir Path folder;

    /** Copies one class file of this class path into {@code folder}. */
    private void copyClass(String name) throws IOException {
        String resource = "/" + name.replace('.', '/') + ".class";
        Path target = folder.resolve(resource.substring(1));
        Files.createDirectories(target.getParent());
        try (InputStream in = IsolatedJvmTest.class.getResourceAsStream(resource)) {
            Files.copy(in, target, StandardCopyOption.REPLACE_EXISTING);
        }
    }

    /** Scribix and the classes that load its native library. */
    private void copyScribix() throws IOException {
        JvmProcess.copyScribixClasses(folder);
    }

    private String runChild(String libraryPath, String scenario) throws Exception {
        try (ChildProcess child = JvmProcess.start(libraryPath,
                List.of("-cp", folder.toString(), ChildJvm.class.getName(), scenario))) {
            ChildProcess.Finished finished = child.finish();
            assertEquals(0, finished.status(), finished.output());
            return finished.output();
        }
    }

    @Test
    void withoutTheExceptionClassAFailedInitializeEndsInTheLookupError() throws Exception {
        copyScribix();
        copyClass("brelo.tablet.ChildJvm");
        copyClass("brelo.tablet.sim.SimulatedDriver");
        String output = runChild(JvmProcess.LIBRARY_DIR.toString(), "refused-open");
        assertTrue(output.contains("java.lang.NoClassDefFoundError: brelo/tablet/ScribixException"),
                output);
        assertTrue(!output.contains("WARNING in native method"), output);
    }

    @Test
    void withoutTheDriverLibraryTheLibraryDoesNotLoad() throws Exception {
        copyScribix();
        copyClass("brelo.tablet.ChildJvm");
        Path alone = Files.createDirectory(folder.resolve("alone"));
        for (String library : new String[] {"libscribix.so", "libscribix-user32.so"}) {
            Files.copy(JvmProcess.LIBRARY_DIR.resolve(library), alone.resolve(library));
        }
        String output = runChild(alone.toString(), "probe");
        assertTrue(output.contains("java.lang.UnsatisfiedLinkError"), output);
        assertTrue(output.contains("libscribix-wintab32.so"), output);
        assertTrue(!output.contains("tabletAvailable answered"), output);
    }
}
