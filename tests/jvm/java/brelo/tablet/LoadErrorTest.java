package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Map;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** What a program sees when the native library does not load, in a JVM of its own. */
class LoadErrorTest {
    @TempDir Path folder;

    /** Uses Scribix twice and prints, per use, what was thrown and its cause. */
    static final class TwoUses {
        public static void main(String[] args) {
            for (String use : new String[] {"first", "second"}) {
                try {
                    System.out.println(use + ".result=" + Scribix.tabletAvailable());
                } catch (Throwable thrown) {
                    System.out.println(use + ".type=" + thrown.getClass().getName());
                    // One line per key: the message's own lines joined with " / ".
                    System.out.println(use + ".message="
                            + thrown.getMessage().replace(System.lineSeparator(), " / "));
                    Throwable cause = thrown.getCause();
                    System.out.println(use + ".cause=" + (cause == null ? "none" : cause.getClass().getName()));
                    System.out.println(use + ".causeMessage=" + (cause == null ? "none" : cause.getMessage()));
                }
            }
        }
    }

    /** The child's "key=value" lines. */
    private static Map<String, String> twoUsesWith(String libraryPath) throws Exception {
        ChildProcess.Finished child = JvmProcess.runMain(libraryPath, TwoUses.class);
        assertEquals(0, child.status(), child.output());
        return Arrays.stream(child.output().split("\n"))
                .filter(line -> line.matches("(first|second)\\.\\w+=.*"))
                .collect(Collectors.toMap(
                        line -> line.substring(0, line.indexOf('=')), line -> line.substring(line.indexOf('=') + 1)));
    }

    private Path folderHolding(String name, String... libraries) throws Exception {
        Path holding = Files.createDirectory(folder.resolve(name));
        for (String library : libraries) {
            Files.copy(JvmProcess.LIBRARY_DIR.resolve(library), holding.resolve(library));
        }
        return holding;
    }

    @Test
    void aMissingLibraryIsNamedWithTheFoldersSearched() throws Exception {
        String searched = folderHolding("empty") + File.pathSeparator + folderHolding("also-empty");
        Map<String, String> uses = twoUsesWith(searched);

        assertEquals(UnsatisfiedLinkError.class.getName(), uses.get("first.type"), uses.toString());
        String message = uses.get("first.message");
        assertTrue(message.contains("System.loadLibrary(\"scribix\")"), message);
        assertTrue(message.contains("libscribix.so"), message);
        assertTrue(message.contains("java.library.path=" + searched + "."), message);
        assertEquals(UnsatisfiedLinkError.class.getName(), uses.get("first.cause"), uses.toString());
        assertTrue(uses.get("first.causeMessage").contains("no scribix in java.library.path"), uses.toString());
    }

    @Test
    void aLibraryThatIsFoundButDoesNotLoadIsNamedWithTheJvmsReason() throws Exception {
        // Found in the second folder, without the simulated driver libraries it needs.
        Path alone = folderHolding("alone", "libscribix.so");
        String searched = folderHolding("empty") + File.pathSeparator + alone;
        Map<String, String> uses = twoUsesWith(searched);

        assertEquals(UnsatisfiedLinkError.class.getName(), uses.get("first.type"), uses.toString());
        String message = uses.get("first.message");
        assertTrue(message.contains(alone.resolve("libscribix.so") + ", found through java.library.path="
                + searched + ":"), message);
        assertTrue(message.contains("cannot open shared object file"), message);
        assertEquals(UnsatisfiedLinkError.class.getName(), uses.get("first.cause"), uses.toString());
        assertTrue(message.endsWith(uses.get("first.causeMessage")), uses.toString());
    }

    @Test
    void everyLaterUseIsTheJvmsNoClassDefFoundError() throws Exception {
        Map<String, String> uses = twoUsesWith(folderHolding("empty").toString());
        assertEquals(UnsatisfiedLinkError.class.getName(), uses.get("first.type"), uses.toString());
        assertEquals(NoClassDefFoundError.class.getName(), uses.get("second.type"), uses.toString());
        assertEquals("Could not initialize class brelo.tablet.Scribix", uses.get("second.message"));
    }

    @Test
    void withTheLibraryInPlaceBothUsesAnswer() throws Exception {
        Map<String, String> uses = twoUsesWith(JvmProcess.LIBRARY_DIR.toString());
        assertEquals(Map.of("first.result", "true", "second.result", "true"), uses);
    }
}
