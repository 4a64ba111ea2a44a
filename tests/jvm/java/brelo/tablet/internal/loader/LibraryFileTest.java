package brelo.tablet.internal.loader;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import brelo.tablet.JvmProcess;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The load error's reading of a DLL's width, on the two DLLs the build makes (a host tree
 * configured without the Windows builds skips the tests that need them).
 */
class LibraryFileTest {
    private static final Path WIN32_DLL = Paths.get(System.getProperty("scribix.win32Dll", ""));
    private static final Path WIN64_DLL = Paths.get(System.getProperty("scribix.win64Dll", ""));

    @TempDir Path folder;

    @BeforeEach
    void windowsBuildsConfigured() {
        assumeFalse(WIN32_DLL.toString().equals("/scribix.dll"), "no win32 build configured");
        assumeFalse(WIN64_DLL.toString().equals("/scribix.dll"), "no win64 build configured");
    }

    @Test
    void theBuiltDllsAreReadAsTheirPlatforms() {
        assertEquals(Platform.WINDOWS_X86, LibraryFile.dllPlatform(WIN32_DLL));
        assertEquals(Platform.WINDOWS_X86_64, LibraryFile.dllPlatform(WIN64_DLL));
    }

    @Test
    void filesThatAreNoWindowsDllHaveNoWidth() throws Exception {
        Path elf = JvmProcess.LIBRARY_DIR.resolve("libscribix.so");
        Path empty = Files.createFile(folder.resolve("empty.dll"));
        // "MZ" with a PE offset pointing far past the end of the file.
        byte[] truncated = new byte[0x40];
        truncated[0] = 'M';
        truncated[1] = 'Z';
        truncated[0x3C] = (byte) 0xF0;
        truncated[0x3D] = (byte) 0xFF;
        Path cut = Files.write(folder.resolve("cut.dll"), truncated);
        for (Path file : new Path[] {elf, empty, cut, folder.resolve("missing.dll")}) {
            assertNull(LibraryFile.dllPlatform(file), file.toString());
        }
    }

    @ParameterizedTest(name = "{1} DLL in a JVM with os.arch {0}")
    @CsvSource({"amd64, win32, 32-bit, 64-bit", "x86, win64, 64-bit, 32-bit"})
    void aDllOfTheOtherWidthIsNamedWithTheWidthNeeded(
            String osArch, String build, String found, String needed) {
        Path dll = build.equals("win32") ? WIN32_DLL : WIN64_DLL;
        String sentence = LibraryFile.wrongWidth(dll, osArch);
        assertTrue(sentence.startsWith(dll + " is a " + found + " DLL, but this JVM is " + needed
                + " (os.arch=" + osArch + ")"), sentence);
        assertTrue(sentence.contains("Use the " + needed + " scribix.dll"), sentence);
    }

    @ParameterizedTest(name = "{1} DLL in a JVM with os.arch {0}")
    @CsvSource({"x86, win32", "amd64, win64", "aarch64, win64"})
    void aDllOfTheRightOrAnUnknownWidthIsNotBlamed(String osArch, String build) {
        assertNull(LibraryFile.wrongWidth(build.equals("win32") ? WIN32_DLL : WIN64_DLL, osArch));
    }
}
