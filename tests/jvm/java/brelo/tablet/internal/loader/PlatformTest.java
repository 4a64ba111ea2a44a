package brelo.tablet.internal.loader;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.BuiltFiles;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import java.util.zip.ZipFile;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The platform table: which jar folder a JVM loads from, by its os.name and os.arch, out
 * of the one jar that holds Windows and Linux alike; which driver's folder scribix.driver
 * picks in each jar; and which jar of a class path gives it. The loader runs in this JVM
 * through a {@link TestHost}, which records each load instead of making it.
 */
class PlatformTest {
    @TempDir Path folder;

    /** The loader run as a JVM of this platform on these jars, with a cache of the test's own. */
    private TestHost host(String osName, String osArch, String driver, Path... classPath) {
        TestHost host = new TestHost(folder, osName, osArch, classPath);
        host.properties.put(NativeLoader.CACHE_DIR_PROPERTY, folder.resolve("cache").toString());
        if (!driver.isEmpty()) {
            host.properties.put(NativeLoader.DRIVER_PROPERTY, driver);
        }
        return host;
    }

    /** The one file the loader loaded: {@code library} of {@code folder}, extracted from the jar as listed. */
    private void assertLoaded(TestHost host, String folder, String library) throws Exception {
        assertEquals(1, host.loads.size(), host.loads.toString());
        Path loaded = host.loads.get(0).file();
        String inCache = this.folder.resolve("cache").relativize(loaded).toString();
        assertTrue(inCache.matches("0\\.1\\.0-" + folder + "-[0-9a-f]{12}/" + library), inCache);
        assertEquals(TestHost.listedDigests(host.jar(), folder).get(library), TestHost.sha256(loaded));
    }

    /** Loading fails with this line for the first place, and nothing else is tried, extracted or loaded. */
    private void assertRefusedAtOnce(TestHost host, String line) {
        UnsatisfiedLinkError refused = assertThrows(UnsatisfiedLinkError.class, () -> NativeLoader.load(host));
        assertTrue(refused.getMessage().contains("\n  " + line), refused.getMessage());
        assertFalse(refused.getMessage().contains("2. "), "another place was tried: " + refused.getMessage());
        assertEquals(List.of(), host.loads);
        assertFalse(Files.exists(folder.resolve("cache")), "something was extracted");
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
        TestHost host = host(osName, osArch, "", BuiltFiles.PRODUCT_JAR);
        if (platform == null) {
            UnsatisfiedLinkError none = assertThrows(UnsatisfiedLinkError.class, () -> NativeLoader.load(host));
            assertTrue(none.getMessage().contains(osName + " on " + osArch + " is not a platform Scribix is built for."),
                    none.getMessage());
            assertEquals(List.of(), host.loads);
            return;
        }
        assertEquals(library, platform.library);
        assertEquals(width, platform.width());
        TestHost.assumeBuilt(folder);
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
        TestHost host = host(osName, osArch, driver.equals("-") ? "" : driver, jar);
        if (expected.startsWith("1. ")) {
            assertRefusedAtOnce(host, expected);
            return;
        }
        TestHost.assumeBuilt(expected);
        NativeLoader.load(host);
        assertLoaded(host, expected, Platform.isWindows(osName) ? "scribix.dll" : "libscribix.so");
    }

    /** scribix-simulated.jar with its simulated driver's files of other bytes, and not listed. */
    private Path strayJar() throws IOException {
        return TestHost.copyOf(BuiltFiles.SIMULATED_JAR, folder.resolve("stray.jar"), (name, content) ->
                name.contains("/linux-x86-64-simulated/") ? "stray bytes".getBytes(StandardCharsets.UTF_8)
                : name.equals(JarNatives.LIST.substring(1)) ? new String(content, StandardCharsets.UTF_8)
                        .replaceAll("(?m)^.*  linux-x86-64-simulated/.*\n", "").getBytes(StandardCharsets.UTF_8)
                : content);
    }

    /** scribix-simulated.jar with another X Input driver, listed with its digest. */
    private Path otherBuildJar() throws Exception {
        String driver = "brelo/tablet/native/linux-x86-64/libscribix-wintab32.so";
        byte[] other;
        try (ZipFile jar = new ZipFile(BuiltFiles.SIMULATED_JAR.toFile());
                InputStream in = jar.getInputStream(jar.getEntry(driver))) {
            other = in.readAllBytes();
        }
        other[other.length / 2] ^= 1;
        String line = HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(other))
                + "  linux-x86-64/libscribix-wintab32.so";
        byte[] otherDriver = other;
        return TestHost.copyOf(BuiltFiles.SIMULATED_JAR, folder.resolve("other-build.jar"), (name, content) ->
                name.equals(driver) ? otherDriver
                : name.equals(JarNatives.LIST.substring(1)) ? new String(content, StandardCharsets.UTF_8)
                        .replaceAll("(?m)^.*  linux-x86-64/libscribix-wintab32.so$", line).getBytes(StandardCharsets.UTF_8)
                : content);
    }

    /**
     * A class path of several jars ("-": no scribix.driver): a folder comes whole from the
     * first jar whose list holds it, of those of the first jar's build, and from no other jar
     * that has a file of the same name. "stray": scribix-simulated.jar whose list leaves out
     * its linux-x86-64-simulated files, which are other bytes. "other build":
     * scribix-simulated.jar with another libscribix-wintab32.so in linux-x86-64, listed as such.
     */
    @ParameterizedTest(name = "{0}, scribix.driver={1}")
    @CsvSource(delimiter = '|', value = {
        "stray, simulated                 | simulated | simulated: linux-x86-64-simulated",
        "other build, product             | -         | other build: linux-x86-64",
        "product, other build             | -         | product: linux-x86-64",
        "product, other build, simulated  | simulated | simulated: linux-x86-64-simulated",
        "product, other build             | simulated | 1. {other build}: it holds linux-x86-64-simulated, but it is of"
                + " another build than the first jar on the class path, {product}: the two list other files for"
                + " linux-x86-64. Put jars of one build on the class path",
    })
    void aFolderComesWholeFromOneJarOfTheClassPath(String classPath, String driver, String expected)
            throws Exception {
        Map<String, Path> jars = Map.of("product", BuiltFiles.PRODUCT_JAR, "simulated", BuiltFiles.SIMULATED_JAR,
                "stray", strayJar(), "other build", otherBuildJar());
        TestHost host = host("Linux", "amd64", driver.equals("-") ? "" : driver,
                Stream.of(classPath.split(", ")).map(jars::get).toArray(Path[]::new));
        if (expected.startsWith("1. ")) {
            String said = expected;
            for (Map.Entry<String, Path> jar : jars.entrySet()) {
                said = said.replace("{" + jar.getKey() + "}", "jar:" + jar.getValue().toUri() + "!" + JarNatives.LIST);
            }
            assertRefusedAtOnce(host, said);
            return;
        }
        Path jar = jars.get(expected.substring(0, expected.indexOf(':')));
        String platform = expected.substring(expected.indexOf(':') + 2);
        NativeLoader.load(host);
        assertEquals(1, host.loads.size(), host.loads.toString());
        Path extracted = host.loads.get(0).file().getParent();
        assertTrue(extracted.getFileName().toString().matches("0\\.1\\.0-" + platform + "-[0-9a-f]{12}"),
                extracted.toString());
        Map<String, String> listed = TestHost.listedDigests(jar, platform);
        for (Map.Entry<String, String> file : listed.entrySet()) {
            assertEquals(file.getValue(), TestHost.sha256(extracted.resolve(file.getKey())), file.getKey());
        }
    }
}
