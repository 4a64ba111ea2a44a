package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.InputStream;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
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
import java.util.zip.ZipOutputStream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The loader in fresh JVMs started from the product jars: where it finds the library, the
 * cache it extracts into, and what it says when it cannot load. Every child runs the probe
 * with an empty java.library.path, so a library can only come from where the loader put it.
 */
class NativeLoaderTest {
    private static final Path LINUX_JAR = Paths.get(System.getProperty("scribix.linuxJar"));
    private static final Path WINDOWS_JAR = Paths.get(System.getProperty("scribix.windowsJar", ""));
    private static final String[] LINUX_FILES = {"libscribix.so", "libuser32.so", "libwintab32.so"};

    @TempDir Path folder;
    private Path cache;
    private Path emptyLibraryPath;

    @BeforeEach
    void folders() throws IOException {
        cache = folder.resolve("cache");
        emptyLibraryPath = Files.createDirectory(folder.resolve("no-libraries"));
    }

    /** How a probe ended: its status and all it printed. */
    record Run(int status, String output) {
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

    static Run finish(ChildProcess child) throws Exception {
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

    static List<String> namesIn(Path extracted) throws IOException {
        try (Stream<Path> entries = Files.list(extracted)) {
            return entries.map(path -> path.getFileName().toString()).sorted().toList();
        }
    }

    /** The SHA-256 the jar lists for each file of its simulated Linux platform. */
    private static Map<String, String> listedDigests(Path jar) throws IOException {
        return TestHost.listedDigests(jar, "linux-x86-64-simulated");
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
            assertEquals(listed.get(name), TestHost.sha256(file), name);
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
            assertEquals(listed.get(name), TestHost.sha256(extracted.resolve(name)), name);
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
        assumeTrue(Files.isRegularFile(WINDOWS_JAR), "no scribix.jar: this build made no Windows DLLs");
        Run windowsJarOnLinux = probe(WINDOWS_JAR);
        assertEquals(Probe.NO_LIBRARY, windowsJarOnLinux.status(), windowsJarOnLinux.output());
        assertTrue(windowsJarOnLinux.output().startsWith("Could not load the Scribix native library (os.name=Linux,"
                + " os.arch=amd64; this jar holds natives for win32-x86, win32-x86-64).\nThis jar holds no native"
                + " library for linux-x86-64-simulated.\n  1. System.loadLibrary(\"scribix\"): it looks for"
                + " libscribix.so"),
                windowsJarOnLinux.output());
    }

    @Test
    void aPlatformScribixIsNotBuiltForIsNamedAsSuch() throws Exception {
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
        Map<String, String> listed = TestHost.listedDigests(LINUX_JAR, "linux-x86-64");
        for (String name : LINUX_FILES) {
            assertEquals(listed.get(name), TestHost.sha256(extracted.resolve(name)), name);
        }
        assertNotEquals(listed.get("libwintab32.so"),
                TestHost.listedDigests(LINUX_JAR, "linux-x86-64-simulated").get("libwintab32.so"));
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

    /** A copy of {@code jar} that differs from it only in the version its native files list. */
    private Path withVersion(Path jar, String version) throws IOException {
        Path copy = folder.resolve("scribix-linux-" + version + ".jar");
        try (ZipFile zip = new ZipFile(jar.toFile());
                ZipOutputStream out = new ZipOutputStream(Files.newOutputStream(copy))) {
            for (ZipEntry entry : java.util.Collections.list(zip.entries())) {
                byte[] content;
                try (InputStream in = zip.getInputStream(entry)) {
                    content = in.readAllBytes();
                }
                if (entry.getName().equals("brelo/tablet/native/files.sha256")) {
                    String list = new String(content, StandardCharsets.UTF_8);
                    String changed = list.replaceFirst("(?m)^# version .*$", "# version " + version);
                    assertNotEquals(list, changed, "the list names no version");
                    content = changed.getBytes(StandardCharsets.UTF_8);
                }
                out.putNextEntry(new ZipEntry(entry.getName()));
                out.write(content);
                out.closeEntry();
            }
        }
        return copy;
    }

    /** Each file under {@code root}, by its path there, with its inode and modification time. */
    private static Map<String, Object> identities(Path root) throws IOException {
        try (Stream<Path> files = Files.walk(root)) {
            Map<String, Object> identities = new TreeMap<>();
            for (Path file : files.filter(Files::isRegularFile).toList()) {
                identities.put(root.relativize(file).toString(),
                        Files.readAttributes(file, "unix:ino,lastModifiedTime"));
            }
            return identities;
        }
    }

    @Test
    void twoVersionsStartedAlternatelyOrAtOnceEachKeepTheirOwnFolder() throws Exception {
        Path other = withVersion(LINUX_JAR, "9.9.9");
        // Alternately: after the first start of each version, no start writes anything.
        Map<String, Object> afterFirstStarts = null;
        for (int round = 0; round < 2; round++) {
            for (Path jar : List.of(LINUX_JAR, other)) {
                Run run = probe(jar);
                assertTrue(run.probed(), jar + ": " + run.output());
            }
            if (afterFirstStarts == null) {
                afterFirstStarts = identities(cache);
            } else {
                assertEquals(afterFirstStarts, identities(cache), "a later start wrote or removed files");
            }
        }
        assertEquals(2 * (LINUX_FILES.length + 1), afterFirstStarts.size(), afterFirstStarts.toString());
        assertTrue(afterFirstStarts.keySet().stream().anyMatch(name -> name.startsWith("0.1.0-")), afterFirstStarts.toString());
        assertTrue(afterFirstStarts.keySet().stream().anyMatch(name -> name.startsWith("9.9.9-")), afterFirstStarts.toString());

        // At once, on an empty cache: four JVMs of each version.
        Path shared = folder.resolve("shared-cache");
        List<ChildProcess> children = new ArrayList<>();
        for (int i = 0; i < 4; i++) {
            for (Path jar : List.of(LINUX_JAR, other)) {
                children.add(start(List.of("-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + shared),
                        List.of("-jar", jar.toString())));
            }
        }
        for (Run run : finishAll(children)) {
            assertTrue(run.probed(), run.output());
        }
        List<String> expected = new ArrayList<>(List.of(LINUX_FILES));
        expected.add(0, ".lock");
        try (Stream<Path> folders = Files.list(shared)) {
            List<Path> versions = folders.sorted().toList();
            assertEquals(2, versions.size(), versions.toString());
            for (Path version : versions) {
                assertEquals(expected, namesIn(version), version.toString());
            }
        }
    }

    @Test
    void anotherVersionsFolderIsLeftWholeWhileItsLockIsHeld() throws Exception {
        Files.createDirectories(cache, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        Path older = Files.createDirectory(cache.resolve("0.0.9-linux-x86-64-simulated-0123456789ab"));
        Files.writeString(older.resolve("libscribix.so"), "an old copy");
        Path lock = older.resolve(".lock");
        Path otherPlatform = Files.createDirectory(cache.resolve("0.1.0-win32-x86-0123456789ab"));
        Path notOurs = Files.createDirectory(cache.resolve("notes"));
        try (FileChannel held = FileChannel.open(lock, StandardOpenOption.CREATE, StandardOpenOption.WRITE);
                FileLock holding = held.lock()) {
            Object lockFile = Files.readAttributes(lock, BasicFileAttributes.class).fileKey();
            Run run = probe(LINUX_JAR);
            assertTrue(run.probed(), run.output());
            assertTrue(Files.exists(lock), "the held .lock was removed");
            assertEquals(lockFile, Files.readAttributes(lock, BasicFileAttributes.class).fileKey(),
                    "the held .lock was replaced");
            assertEquals("an old copy", Files.readString(older.resolve("libscribix.so")));
        }
        assertTrue(Files.isDirectory(otherPlatform));
        assertTrue(Files.isDirectory(notOurs));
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
