package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The loader in fresh JVMs started from the product jars: where it finds the library, the
 * cache it extracts into, and what it says when it cannot load. Every child runs the probe
 * with an empty java.library.path, so a library can only come from where the loader put it.
 */
class NativeLoaderTest {
    private static final Path LINUX_JAR = Paths.get(System.getProperty("scribix.linuxJar"));
    private static final Path WINDOWS_JAR = Paths.get(System.getProperty("scribix.windowsJar", ""));
    private static final String[] LINUX_FILES = {"libscribix.so", "libuser32.so", "libwintab32.so"};
    private static final long TIMEOUT_SECONDS = 60;

    @TempDir Path folder;
    private Path cache;
    private Path emptyLibraryPath;

    @BeforeEach
    void folders() throws IOException {
        cache = folder.resolve("cache");
        emptyLibraryPath = Files.createDirectory(folder.resolve("no-libraries"));
    }

    private record Run(int status, String output) {
        boolean probed() {
            return status == 0 && output.startsWith("A tablet driver answers.\nTablet context opened.\n");
        }
    }

    /**
     * {@code java <options> <launch> --seconds 0}: the probe, opened and closed at once, on
     * the simulated driver.
     */
    private ChildProcess start(List<String> options, List<String> launch, String... unsetVariables)
            throws IOException {
        List<String> command = new ArrayList<>(List.of(JvmProcess.JAVA, "-Djava.library.path=" + emptyLibraryPath,
                "-D" + NativeLoader.DRIVER_PROPERTY + "=" + NativeLoader.SIMULATED));
        command.addAll(options);
        command.addAll(launch);
        command.addAll(List.of("--seconds", "0"));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().remove("LD_LIBRARY_PATH");
        builder.environment().remove("SCRIBIX_SESSION");
        for (String variable : unsetVariables) {
            builder.environment().remove(variable);
        }
        return ChildProcess.start(builder);
    }

    private static Run finish(ChildProcess child) throws Exception {
        try (child) {
            ChildProcess.Finished finished = child.finish();
            return new Run(finished.status(), finished.output());
        }
    }

    /** Finishes every child, and stops those left when one fails. */
    private static List<Run> finishAll(List<ChildProcess> children) throws Exception {
        try {
            List<Run> runs = new ArrayList<>();
            for (ChildProcess child : children) {
                runs.add(finish(child));
            }
            return runs;
        } finally {
            for (ChildProcess child : children) {
                child.close();
            }
        }
    }

    private Run probe(Path jar, String... options) throws Exception {
        List<String> all = new ArrayList<>(List.of(options));
        all.add("-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache);
        return finish(start(all, List.of("-jar", jar.toString())));
    }

    /** The one folder the loader made in the cache, and what it holds. */
    private Path extractedFolder() throws IOException {
        try (Stream<Path> entries = Files.list(cache)) {
            List<Path> folders = entries.toList();
            assertEquals(1, folders.size(), folders.toString());
            return folders.get(0);
        }
    }

    private static List<String> namesIn(Path extracted) throws IOException {
        try (Stream<Path> entries = Files.list(extracted)) {
            return entries.map(path -> path.getFileName().toString()).sorted().toList();
        }
    }

    /** The SHA-256 the jar lists for each file of its simulated Linux platform. */
    private static Map<String, String> listedDigests(Path jar) throws IOException {
        return listedDigests(jar, "linux-x86-64-simulated");
    }

    /** The SHA-256 the jar lists for each file of one platform folder. */
    private static Map<String, String> listedDigests(Path jar, String platform) throws IOException {
        try (ZipFile zip = new ZipFile(jar.toFile())) {
            ZipEntry list = zip.getEntry("brelo/tablet/native/files.sha256");
            try (InputStream in = zip.getInputStream(list)) {
                return new String(in.readAllBytes(), StandardCharsets.UTF_8).lines()
                        .filter(line -> line.contains("  " + platform + "/"))
                        .collect(Collectors.toMap(line -> line.substring(line.indexOf('/') + 1),
                                line -> line.substring(0, 64), (a, b) -> a, TreeMap::new));
            }
        }
    }

    @ParameterizedTest(name = "os.name {0}, os.arch {1}: {2}")
    @CsvSource({
        "Windows 11, amd64, win32-x86-64",
        "Windows 10, x86_64, win32-x86-64",
        "Windows 10, x86, win32-x86",
        "Windows Server 2019, i686, win32-x86",
        "Windows 7, i386, win32-x86",
        "Linux, amd64, linux-x86-64",
        "Linux, x86_64, linux-x86-64",
        "Linux, x86, ''",
        "Windows 11, aarch64, ''",
        "Linux, aarch64, ''",
        "Mac OS X, x86_64, ''",
        "FreeBSD, amd64, ''",
    })
    void eachPlatformMapsToItsFolderOrToNone(String osName, String osArch, String folderName) {
        NativeLoader.Platform platform = NativeLoader.platformOf(osName, osArch);
        if (folderName.isEmpty()) {
            assertNull(platform);
        } else {
            assertEquals(folderName, platform.folder());
            assertEquals(folderName.startsWith("win32") ? "scribix.dll" : "libscribix.so", platform.library());
        }
    }

    @Test
    void theClassPathAndTheModulePathBothLoadFromTheJar() throws Exception {
        String cacheOption = "-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache;
        Run classPath = finish(start(List.of(cacheOption, "-cp", LINUX_JAR.toString()),
                List.of("brelo.tablet.Probe")));
        assertTrue(classPath.probed(), classPath.output());
        Run modulePath = finish(start(List.of(cacheOption, "--module-path", LINUX_JAR.toString()),
                List.of("--module", "brelo.tablet/brelo.tablet.Probe")));
        assertTrue(modulePath.probed(), modulePath.output());
        Run executableJar = probe(LINUX_JAR);
        assertTrue(executableJar.probed(), executableJar.output());
    }

    @Test
    void anEmptyCacheIsFilledOnceAndAWarmOneIsNotRewritten() throws Exception {
        assertFalse(Files.exists(cache));
        assertTrue(probe(LINUX_JAR).probed());
        Path extracted = extractedFolder();
        assertTrue(extracted.getFileName().toString().matches("0\\.1\\.0-linux-x86-64-simulated-[0-9a-f]{12}"),
                extracted.toString());
        List<String> expected = new ArrayList<>(List.of(LINUX_FILES));
        expected.add(0, ".lock");
        assertEquals(expected, namesIn(extracted));
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(cache)));
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(extracted)));
        Map<String, String> listed = listedDigests(LINUX_JAR);
        Map<String, Object> identities = new TreeMap<>();
        for (String name : LINUX_FILES) {
            Path file = extracted.resolve(name);
            assertEquals(listed.get(name), NativeLoader.digestOf(file), name);
            identities.put(name, List.of(Files.readAttributes(file, "unix:ino,lastModifiedTime")));
        }

        assertTrue(probe(LINUX_JAR).probed());
        for (String name : LINUX_FILES) {
            Path file = extracted.resolve(name);
            assertEquals(identities.get(name), List.of(Files.readAttributes(file, "unix:ino,lastModifiedTime")),
                    name + " was written again");
        }
    }

    @Test
    void aTamperedOrOpenCopyIsReplacedAndNeverLoaded() throws Exception {
        assertTrue(probe(LINUX_JAR).probed());
        Path extracted = extractedFolder();
        // A valid library without the native methods in place of libscribix.so: loaded, it
        // would fail the first native call. The driver library cut short. The third copy
        // intact but writable by anyone.
        Files.copy(extracted.resolve("libuser32.so"), extracted.resolve("libscribix.so"),
                StandardCopyOption.REPLACE_EXISTING);
        byte[] driver = Files.readAllBytes(extracted.resolve("libwintab32.so"));
        Files.write(extracted.resolve("libwintab32.so"), java.util.Arrays.copyOf(driver, driver.length / 2));
        Files.setPosixFilePermissions(extracted.resolve("libuser32.so"), PosixFilePermissions.fromString("rw-rw-rw-"));
        Files.setLastModifiedTime(extracted.resolve("libuser32.so"), FileTime.fromMillis(0));

        Run run = probe(LINUX_JAR);
        assertTrue(run.probed(), run.output());
        Map<String, String> listed = listedDigests(LINUX_JAR);
        for (String name : LINUX_FILES) {
            assertEquals(listed.get(name), NativeLoader.digestOf(extracted.resolve(name)), name);
        }
        assertEquals("rw-------", PosixFilePermissions.toString(
                Files.getPosixFilePermissions(extracted.resolve("libuser32.so"))));
        assertNotEquals(FileTime.fromMillis(0), Files.getLastModifiedTime(extracted.resolve("libuser32.so")));
    }

    @Test
    void eightJvmsStartingAtOnceOnAnEmptyCacheAllLoadAndLeaveOneCopy() throws Exception {
        List<ChildProcess> children = new ArrayList<>();
        for (int i = 0; i < 8; i++) {
            children.add(start(List.of("-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache),
                    List.of("-jar", LINUX_JAR.toString())));
        }
        for (Run run : finishAll(children)) {
            assertTrue(run.probed(), run.output());
        }
        List<String> expected = new ArrayList<>(List.of(LINUX_FILES));
        expected.add(0, ".lock");
        assertEquals(expected, namesIn(extractedFolder()), "one copy of each file and no temporary files");
    }

    @Test
    void aCacheFolderThatCannotBeMadeIsReportedWithTheProperty() throws Exception {
        Path aFile = Files.writeString(folder.resolve("a-file"), "not a folder");
        Run run = finish(start(List.of("-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + aFile.resolve("cache")),
                List.of("-jar", LINUX_JAR.toString())));
        assertEquals(Probe.NO_LIBRARY, run.status(), run.output());
        assertTrue(run.output().startsWith("Could not load the Scribix native library (os.name=Linux, os.arch=amd64;"
                + " this jar holds natives for linux-x86-64, linux-x86-64-simulated)."), run.output());
        assertTrue(run.output().contains("1. the cache folder " + aFile.resolve("cache") + ": "), run.output());
        assertTrue(run.output().contains("-Dscribix.cache.dir=<folder>"), run.output());
    }

    @Test
    void aCacheFolderOthersCanWriteIsRefused() throws Exception {
        Files.createDirectory(cache, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwxrwxrwx")));
        Files.setPosixFilePermissions(cache, PosixFilePermissions.fromString("rwxrwxrwx"));
        Run run = probe(LINUX_JAR);
        assertEquals(Probe.NO_LIBRARY, run.status(), run.output());
        assertTrue(run.output().contains(cache + " can be written by other users (rwxrwxrwx)"), run.output());
        assertTrue(run.output().contains("-Dscribix.cache.dir=<folder>"), run.output());
        try (Stream<Path> entries = Files.list(cache)) {
            assertEquals(0, entries.count(), "nothing was extracted into it");
        }
    }

    @Test
    void theLibraryPathPropertyNamesAFileOrAFolderAndNothingElseIsTried() throws Exception {
        Path library = JvmProcess.LIBRARY_DIR.resolve("libscribix.so");
        for (String named : new String[] {library.toString(), JvmProcess.LIBRARY_DIR.toString()}) {
            Run run = probe(LINUX_JAR, "-D" + NativeLoader.LIBRARY_PATH_PROPERTY + "=" + named);
            assertTrue(run.probed(), named + ": " + run.output());
        }
        assertFalse(Files.exists(cache), "the jar's copy was not extracted");

        Run missing = probe(LINUX_JAR, "-D" + NativeLoader.LIBRARY_PATH_PROPERTY + "=" + emptyLibraryPath);
        assertEquals(Probe.NO_LIBRARY, missing.status(), missing.output());
        assertTrue(missing.output().contains("1. scribix.library.path=" + emptyLibraryPath + " ("
                + emptyLibraryPath.resolve("libscribix.so") + "): no such file"), missing.output());
        assertFalse(missing.output().contains("2."), missing.output());
        assertFalse(Files.exists(cache), "the jar's copy was not tried");
    }

    @Test
    void aJarWithNothingForThisPlatformSaysWhatItHolds() throws Exception {
        Run windowsJarOnLinux = probe(WINDOWS_JAR);
        assertEquals(Probe.NO_LIBRARY, windowsJarOnLinux.status(), windowsJarOnLinux.output());
        assertTrue(windowsJarOnLinux.output().startsWith("Could not load the Scribix native library (os.name=Linux,"
                + " os.arch=amd64; this jar holds natives for win32-x86, win32-x86-64).\nThis jar holds no native"
                + " library for linux-x86-64-simulated.\n  1. System.loadLibrary(\"scribix\"): it looks for"
                + " libscribix.so"),
                windowsJarOnLinux.output());

        Run unknownPlatform = probe(LINUX_JAR, "-Dos.arch=aarch64");
        assertEquals(Probe.NO_LIBRARY, unknownPlatform.status(), unknownPlatform.output());
        assertTrue(unknownPlatform.output().startsWith("Could not load the Scribix native library (os.name=Linux,"
                + " os.arch=aarch64; this jar holds natives for linux-x86-64, linux-x86-64-simulated).\nLinux on"
                + " aarch64 is not a platform"
                + " Scribix is built for.\n"), unknownPlatform.output());
        assertFalse(Files.exists(cache));
    }

    @Test
    void theLinuxJarGivesTheRealDriverUnlessTheSimulatedOneIsChosen() throws Exception {
        // An empty driver property is as none: the X Input driver. With no X display it
        // answers that there is no tablet, and prints nothing of its own.
        ChildProcess child = start(List.of("-D" + NativeLoader.DRIVER_PROPERTY + "=",
                "-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache), List.of("-jar", LINUX_JAR.toString()),
                "DISPLAY");
        Run real = finish(child);
        assertEquals(Probe.CONTEXT_REFUSED, real.status(), real.output());
        assertEquals("No tablet driver answers.\nCould not initialize tablet.\n", real.output());
        Path extracted = extractedFolder();
        assertTrue(extracted.getFileName().toString().matches("0\\.1\\.0-linux-x86-64-[0-9a-f]{12}"),
                extracted.toString());
        Map<String, String> listed = listedDigests(LINUX_JAR, "linux-x86-64");
        for (String name : LINUX_FILES) {
            assertEquals(listed.get(name), NativeLoader.digestOf(extracted.resolve(name)), name);
        }
        assertNotEquals(listed.get("libwintab32.so"),
                listedDigests(LINUX_JAR, "linux-x86-64-simulated").get("libwintab32.so"));
    }

    @Test
    void aDriverOtherThanTheSimulatedOneIsRefused() throws Exception {
        Run run = probe(LINUX_JAR, "-D" + NativeLoader.DRIVER_PROPERTY + "=fancy");
        assertEquals(Probe.NO_LIBRARY, run.status(), run.output());
        assertTrue(run.output().contains("1. scribix.driver=fancy: the one driver to choose is \"simulated\""),
                run.output());
        assertFalse(Files.exists(cache));
    }

    @Test
    void aJarUnpackedIntoAFolderLoadsInPlace() throws Exception {
        Path unpacked = folder.resolve("unpacked");
        try (ZipFile zip = new ZipFile(LINUX_JAR.toFile())) {
            for (ZipEntry entry : java.util.Collections.list(zip.entries())) {
                Path target = unpacked.resolve(entry.getName());
                if (entry.isDirectory()) {
                    Files.createDirectories(target);
                } else {
                    Files.createDirectories(target.getParent());
                    try (InputStream in = zip.getInputStream(entry)) {
                        Files.copy(in, target);
                    }
                }
            }
        }
        Run run = finish(start(List.of("-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache,
                "-cp", unpacked.toString()), List.of("brelo.tablet.Probe")));
        assertTrue(run.probed(), run.output());
        assertFalse(Files.exists(cache), "nothing was copied");
    }

    @Test
    void foldersOfOtherVersionsAreRemovedAndOtherPlatformsOfThisOneKept() throws Exception {
        Files.createDirectories(cache, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        Path older = Files.createDirectory(cache.resolve("0.0.9-linux-x86-64-simulated-0123456789ab"));
        Files.writeString(older.resolve("libscribix.so"), "an old copy");
        Path otherPlatform = Files.createDirectory(cache.resolve("0.1.0-win32-x86-0123456789ab"));
        Path notOurs = Files.createDirectory(cache.resolve("notes"));
        assertTrue(probe(LINUX_JAR).probed());
        assertFalse(Files.exists(older));
        assertTrue(Files.exists(otherPlatform));
        assertTrue(Files.exists(notOurs));
    }

    @Test
    void aDeniedLoadSaysWhichFlagGrantsNativeAccess() {
        IllegalCallerException explained = NativeLoader.nativeAccessDenied(
                new IllegalCallerException("access denied"));
        // These tests run on the class path, where the library is in the unnamed module.
        assertTrue(explained.getMessage().contains("--enable-native-access=ALL-UNNAMED"), explained.getMessage());
        assertTrue(explained.getMessage().contains("brelo.tablet"), explained.getMessage());
        assertTrue(explained.getMessage().endsWith("The JVM said: access denied"), explained.getMessage());
        assertEquals("access denied", explained.getCause().getMessage());
    }
}
