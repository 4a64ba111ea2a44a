package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The platform table: which jar folder a JVM loads from, by its os.name and os.arch, out
 * of the one jar that holds Windows and Linux alike; and which driver's folder
 * scribix.driver picks in each jar. The loader runs in this JVM through a {@link TestHost},
 * which records each load instead of making it.
 */
class PlatformTest {
    @TempDir Path folder;

    /** The loader run as a JVM of this platform on {@code jar}, with a cache of the test's own. */
    private TestHost host(Path jar, String osName, String osArch, String driver) {
        TestHost host = new TestHost(jar, osName, osArch);
        host.properties.put(NativeLoader.CACHE_DIR_PROPERTY, folder.resolve("cache").toString());
        if (!driver.isEmpty()) {
            host.properties.put(NativeLoader.DRIVER_PROPERTY, driver);
        }
        return host;
    }

    /** The built DLL of a Windows folder was made, or the case is skipped. */
    private static void assumeBuilt(String folder) {
        if (folder.equals("win32-x86")) {
            assumeTrue(BuiltFiles.made(BuiltFiles.WIN32_DLL), "no win32 build was made");
        } else if (folder.equals("win32-x86-64")) {
            assumeTrue(BuiltFiles.made(BuiltFiles.WIN64_DLL), "no win64 build was made");
        }
    }

    /** The one file the loader loaded: {@code library} of {@code folder}, extracted from the jar as listed. */
    private void assertLoaded(TestHost host, String folder, String library) throws Exception {
        assertEquals(1, host.loads.size(), host.loads.toString());
        Path loaded = host.loads.get(0).file();
        String inCache = this.folder.resolve("cache").relativize(loaded).toString();
        assertTrue(inCache.matches("0\\.1\\.0-" + folder + "-[0-9a-f]{12}/" + library), inCache);
        assertEquals(TestHost.listedDigests(host.jar(), folder).get(library), TestHost.sha256(loaded));
    }

    @ParameterizedTest(name = "os.name {0}, os.arch {1}: {2}")
    @CsvSource({
        "Windows 11, amd64, win32-x86-64, scribix.dll, 64-bit",
        "Windows 10, x86_64, win32-x86-64, scribix.dll, 64-bit",
        "Windows 10, x86, win32-x86, scribix.dll, 32-bit",
        "Windows Server 2019, i686, win32-x86, scribix.dll, 32-bit",
        "Windows 7, i386, win32-x86, scribix.dll, 32-bit",
        "Windows XP, i486, win32-x86, scribix.dll, 32-bit",
        "Windows 2000, i586, win32-x86, scribix.dll, 32-bit",
        "WINDOWS 10, AMD64, win32-x86-64, scribix.dll, 64-bit",
        "Linux, amd64, linux-x86-64, libscribix.so, 64-bit",
        "Linux, x86_64, linux-x86-64, libscribix.so, 64-bit",
        "Linux, x86, '', '', ''",
        "Linux, i586, '', '', ''",
        "Windows 11, aarch64, '', '', ''",
        "Windows 10, arm, '', '', ''",
        "Linux, aarch64, '', '', ''",
        "Mac OS X, x86_64, '', '', ''",
        "FreeBSD, amd64, '', '', ''",
    })
    void eachPlatformMapsToItsFolderAndLoadsItFromTheOneJar(String osName, String osArch, String folder,
            String library, String width) throws Exception {
        Platform platform = Platform.of(osName, osArch);
        assertEquals(folder.isEmpty() ? null : folder, platform == null ? null : platform.folder);
        TestHost host = host(BuiltFiles.PRODUCT_JAR, osName, osArch, "");
        if (platform == null) {
            UnsatisfiedLinkError none = assertThrows(UnsatisfiedLinkError.class, () -> NativeLoader.load(host));
            assertTrue(none.getMessage().contains(osName + " on " + osArch + " is not a platform Scribix is built for."),
                    none.getMessage());
            assertEquals(List.of(), host.loads);
            return;
        }
        assertEquals(library, platform.library);
        assertEquals(width, platform.width());
        assumeBuilt(folder);
        NativeLoader.load(host);
        assertLoaded(host, folder, library);
    }

    /**
     * scribix.driver in each jar ("-": unset): the real driver by default, the simulated one
     * where the jar holds it, and otherwise an error that says where it is, with nothing
     * extracted and no other library tried.
     */
    @ParameterizedTest(name = "{0} on {1} {2}, scribix.driver={3}: {4}")
    @CsvSource(delimiter = '|', value = {
        "scribix.jar           | Linux      | amd64 | -         | linux-x86-64",
        "scribix.jar           | Linux      | amd64 | simulated | 1. scribix.driver=simulated: this jar holds no simulated"
                + " driver. scribix-simulated.jar holds it, with all that scribix.jar holds: put it in place of scribix.jar",
        "scribix.jar           | Windows 10 | x86   | simulated | 1. scribix.driver=simulated: Scribix has no simulated"
                + " driver for win32-x86; scribix-simulated.jar holds one for linux-x86-64 only",
        "scribix.jar           | Linux      | amd64 | fancy     | 1. scribix.driver=fancy: the one driver to choose is"
                + " \"simulated\"",
        "scribix-simulated.jar | Linux      | amd64 | -         | linux-x86-64",
        "scribix-simulated.jar | Linux      | amd64 | simulated | linux-x86-64-simulated",
        "scribix-simulated.jar | Windows 10 | amd64 | -         | win32-x86-64",
        "scribix-simulated.jar | Windows 10 | amd64 | simulated | 1. scribix.driver=simulated: Scribix has no simulated"
                + " driver for win32-x86-64; scribix-simulated.jar holds one for linux-x86-64 only",
    })
    void theDriverPropertyChoosesAFolderTheJarHoldsOrSaysWhichJarHoldsIt(String jarName, String osName,
            String osArch, String driver, String expected) throws Exception {
        Path jar = jarName.equals("scribix.jar") ? BuiltFiles.PRODUCT_JAR : BuiltFiles.SIMULATED_JAR;
        TestHost host = host(jar, osName, osArch, driver.equals("-") ? "" : driver);
        if (expected.startsWith("1. ")) {
            UnsatisfiedLinkError refused = assertThrows(UnsatisfiedLinkError.class, () -> NativeLoader.load(host));
            assertTrue(refused.getMessage().contains("  " + expected), refused.getMessage());
            assertFalse(refused.getMessage().contains("2. "), "another place was tried: " + refused.getMessage());
            assertEquals(List.of(), host.loads);
            assertFalse(Files.exists(folder.resolve("cache")), "something was extracted");
            return;
        }
        assumeBuilt(expected);
        NativeLoader.load(host);
        assertLoaded(host, expected, Platform.isWindows(osName) ? "scribix.dll" : "libscribix.so");
    }
}
