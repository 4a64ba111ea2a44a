package brelo.tablet.internal.loader;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import brelo.tablet.BuiltFiles;
import brelo.tablet.ChildProcess;
import brelo.tablet.JvmProcess;
import brelo.tablet.TestAccess;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.net.URLClassLoader;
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
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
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
 * The loader in fresh JVMs started from the jars: where it finds the library, the cache it
 * extracts into, and what it says when it cannot load. Every child runs the probe with an
 * empty java.library.path, so a library can only come from where the loader put it. The
 * children ask for the simulated driver, so they run from scribix-simulated.jar, but for
 * those that check scribix.jar itself.
 */
class NativeLoaderTest {
    private static final Path SIMULATED_JAR = BuiltFiles.SIMULATED_JAR;
    private static final Path PRODUCT_JAR = BuiltFiles.PRODUCT_JAR;
    private static final String[] LINUX_FILES = {"libscribix-user32.so", "libscribix-wintab32.so", "libscribix.so"};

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
        // In the test's own folder: whatever a child leaves behind goes with it.
        ProcessBuilder builder = new ProcessBuilder(command).directory(folder.toFile()).redirectErrorStream(true);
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

    /** The first line of the load error, for a JVM on 64-bit Linux with this {@code os.arch}. */
    private static String firstLine(Path jar, String osArch) throws IOException {
        return "Could not load the Scribix native library (os.name=Linux, os.arch=" + osArch
                + "; this jar holds natives for " + (TestHost.listedFolders(jar).isEmpty() ? "no platform"
                        : TestHost.listedFolders(jar)) + ").\n";
    }

    /**
     * Both jars from the class path, the module path and as {@code java -jar}: the simulated
     * jar on its simulated driver, the product on the X Input driver, which without an X
     * display answers that there is no tablet (so its library loaded).
     */
    @ParameterizedTest(name = "{0} {1}")
    @CsvSource({
        "scribix-simulated.jar, class path",
        "scribix-simulated.jar, module path",
        "scribix-simulated.jar, java -jar",
        "scribix.jar, class path",
        "scribix.jar, module path",
        "scribix.jar, java -jar",
    })
    void theClassPathAndTheModulePathBothLoadFromTheJar(String jarName, String launch) throws Exception {
        boolean product = jarName.equals("scribix.jar");
        Path jar = product ? PRODUCT_JAR : SIMULATED_JAR;
        List<String> options = new ArrayList<>(List.of("-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache));
        if (product) {
            options.add("-D" + NativeLoader.DRIVER_PROPERTY + "=");
        }
        List<String> main = switch (launch) {
            case "class path" -> {
                options.addAll(List.of("-cp", jar.toString()));
                yield List.of("brelo.tablet.Probe");
            }
            case "module path" -> {
                options.addAll(List.of("--module-path", jar.toString()));
                yield List.of("--module", "brelo.tablet/brelo.tablet.Probe");
            }
            default -> List.of("-jar", jar.toString());
        };
        Run run = finish(start(options, main, "DISPLAY"));
        if (product) {
            assertEquals(TestAccess.PROBE_CONTEXT_REFUSED, run.status(), run.output());
            assertEquals("No tablet driver answers.\nCould not initialize tablet.\n", run.output());
        } else {
            assertTrue(run.probed(), run.output());
        }
    }

    /**
     * Both jars at once, as a build tool gives a main and a test dependency ("-": no
     * scribix.driver). On the class path the simulated driver is found in either order, and
     * the product's folder comes from the first jar. On the module path the JVM takes the
     * first jar of the module brelo.tablet and passes over the other, whose folders the
     * loader then never sees; two jars of it in one folder it refuses to start with.
     */
    @ParameterizedTest(name = "{0} {1}, scribix.driver={2}")
    @CsvSource(delimiter = '|', value = {
        "class path  | scribix.jar, scribix-simulated.jar | simulated | linux-x86-64-simulated",
        "class path  | scribix-simulated.jar, scribix.jar | simulated | linux-x86-64-simulated",
        "class path  | scribix.jar, scribix-simulated.jar | -         | linux-x86-64",
        "class path  | scribix-simulated.jar, scribix.jar | -         | linux-x86-64",
        "module path | scribix-simulated.jar, scribix.jar | simulated | linux-x86-64-simulated",
        "module path | scribix.jar, scribix-simulated.jar | simulated | 1. scribix.driver=simulated: this jar holds"
                + " no simulated driver. scribix-simulated.jar holds it",
        "module path | a folder holding both              | simulated | java.lang.module.FindException: Two versions"
                + " of module brelo.tablet found in {jars}",
    })
    void withBothJarsTheClassPathGivesTheDriverAskedForInEitherOrderAndTheModulePathTheFirstJar(String path, String jars, String driver,
            String expected) throws Exception {
        Path both = Files.createDirectory(folder.resolve("jars"));
        Files.copy(PRODUCT_JAR, both.resolve("scribix.jar"));
        Files.copy(SIMULATED_JAR, both.resolve("scribix-simulated.jar"));
        String entries = jars.startsWith("a folder") ? both.toString() : Stream.of(jars.split(", "))
                .map(jar -> both.resolve(jar).toString()).collect(Collectors.joining(File.pathSeparator));
        List<String> options = new ArrayList<>(List.of("-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache));
        if (driver.equals("-")) {
            options.add("-D" + NativeLoader.DRIVER_PROPERTY + "=");
        }
        List<String> main;
        if (path.equals("class path")) {
            options.addAll(List.of("-cp", entries));
            main = List.of("brelo.tablet.Probe");
        } else {
            options.addAll(List.of("--module-path", entries));
            main = List.of("--module", "brelo.tablet/brelo.tablet.Probe");
        }
        Run run = finish(start(options, main, "DISPLAY"));

        if (!expected.startsWith("linux-")) {
            String said = expected.replace("{jars}", both.toString());
            assertNotEquals(0, run.status(), run.output());
            assertTrue(run.output().contains(said.startsWith("1. ") ? "  " + said : said), run.output());
            assertFalse(run.output().contains("2. "), "another place was tried: " + run.output());
            assertFalse(Files.exists(cache), "something was extracted");
            return;
        }
        if (expected.endsWith("-simulated")) {
            assertTrue(run.probed(), run.output());
        } else {
            assertEquals(TestAccess.PROBE_CONTEXT_REFUSED, run.status(), run.output());
            assertEquals("No tablet driver answers.\nCould not initialize tablet.\n", run.output());
        }
        Path extracted = extractedFolder();
        assertTrue(extracted.getFileName().toString().matches("0\\.1\\.0-" + expected + "-[0-9a-f]{12}"),
                extracted.toString());
        Map<String, String> listed = TestHost.listedDigests(SIMULATED_JAR, expected);
        for (String name : LINUX_FILES) {
            assertEquals(listed.get(name), TestHost.sha256(extracted.resolve(name)), name);
        }
    }

    /**
     * Six class loaders of one JVM over scribix-simulated.jar, each with brelo.tablet of its
     * own (their parent is the platform class loader), initialize Scribix at once; prints
     * one line per loader: "loaded" and what tabletAvailable answered, or what was thrown.
     */
    static final class SixClassLoaders {
        public static void main(String[] args) throws Exception {
            int count = 6;
            URL[] jar = {Paths.get(args[0]).toUri().toURL()};
            CyclicBarrier together = new CyclicBarrier(count);
            String[] outcomes = new String[count];
            List<Thread> threads = new ArrayList<>();
            for (int i = 0; i < count; i++) {
                int which = i;
                URLClassLoader loader = new URLClassLoader(jar, ClassLoader.getPlatformClassLoader());
                threads.add(new Thread(() -> outcomes[which] = initialize(loader, together)));
            }
            threads.forEach(Thread::start);
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(45);
            for (Thread thread : threads) {
                thread.join(Math.max(1, TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime())));
            }
            for (String outcome : outcomes) {
                System.out.println("outcome: " + outcome);
            }
            System.exit(0);
        }

        private static String initialize(ClassLoader loader, CyclicBarrier together) {
            try {
                together.await(30, TimeUnit.SECONDS);
                Class<?> scribix = Class.forName("brelo.tablet.Scribix", true, loader);
                return "loaded, tabletAvailable " + scribix.getMethod("tabletAvailable").invoke(null);
            } catch (Throwable thrown) {
                return thrown.getClass().getName() + ": "
                        + String.valueOf(thrown.getMessage()).replace(System.lineSeparator(), " / ");
            }
        }
    }

    /**
     * A native library is loaded by one class loader of a JVM at most: of six loading at once
     * on an empty cache, one loads and each other gets the load error, which says so, and
     * none a lock error of the JVM's own (the file lock is the JVM's, not the class loader's).
     */
    @Test
    void ofSixClassLoadersLoadingAtOnceOneLoadsAndTheOthersAreToldWhy() throws Exception {
        Run run = finish(start(List.of("-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache,
                "-cp", JvmProcess.jarOf(NativeLoaderTest.class).toString()),
                List.of(SixClassLoaders.class.getName(), SIMULATED_JAR.toString())));
        assertEquals(0, run.status(), run.output());
        List<String> outcomes = run.output().lines().filter(line -> line.startsWith("outcome: ")).toList();
        assertEquals(6, outcomes.size(), run.output());
        assertEquals(1, outcomes.stream().filter(line -> line.equals("outcome: loaded, tabletAvailable true")).count(),
                run.output());
        for (String outcome : outcomes) {
            if (!outcome.startsWith("outcome: loaded")) {
                assertTrue(outcome.startsWith("outcome: java.lang.UnsatisfiedLinkError: Could not load the Scribix"
                        + " native library"), outcome);
                assertTrue(outcome.contains("already loaded in another classloader"), outcome);
                assertTrue(outcome.contains("loaded by one class loader of a JVM only"), outcome);
                assertFalse(outcome.contains("null") || outcome.contains("OverlappingFileLock"), outcome);
            }
        }
        List<String> expected = new ArrayList<>(List.of(LINUX_FILES));
        expected.add(0, ".lock");
        assertEquals(expected, namesIn(extractedFolder()), "one copy of each file and no temporary files");
    }

    @Test
    void anEmptyCacheIsFilledOnceAndAWarmOneIsNotRewritten() throws Exception {
        assertFalse(Files.exists(cache));
        assertTrue(probe(SIMULATED_JAR).probed());
        Path extracted = extractedFolder();
        assertTrue(extracted.getFileName().toString().matches("0\\.1\\.0-linux-x86-64-simulated-[0-9a-f]{12}"),
                extracted.toString());
        List<String> expected = new ArrayList<>(List.of(LINUX_FILES));
        expected.add(0, ".lock");
        assertEquals(expected, namesIn(extracted));
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(cache)));
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(extracted)));
        Map<String, String> listed = listedDigests(SIMULATED_JAR);
        Map<String, Object> identities = new TreeMap<>();
        for (String name : LINUX_FILES) {
            Path file = extracted.resolve(name);
            assertEquals(listed.get(name), TestHost.sha256(file), name);
            identities.put(name, List.of(Files.readAttributes(file, "unix:ino,lastModifiedTime")));
        }

        assertTrue(probe(SIMULATED_JAR).probed());
        for (String name : LINUX_FILES) {
            Path file = extracted.resolve(name);
            assertEquals(identities.get(name), List.of(Files.readAttributes(file, "unix:ino,lastModifiedTime")),
                    name + " was written again");
        }
    }

    @Test
    void aTamperedOrOpenCopyIsReplacedAndNeverLoaded() throws Exception {
        assertTrue(probe(SIMULATED_JAR).probed());
        Path extracted = extractedFolder();
        // A valid library without the native methods in place of libscribix.so: loaded, it
        // would fail the first native call. The driver library cut short. The third copy
        // intact but writable by anyone.
        Files.copy(extracted.resolve("libscribix-user32.so"), extracted.resolve("libscribix.so"),
                StandardCopyOption.REPLACE_EXISTING);
        byte[] driver = Files.readAllBytes(extracted.resolve("libscribix-wintab32.so"));
        Files.write(extracted.resolve("libscribix-wintab32.so"), java.util.Arrays.copyOf(driver, driver.length / 2));
        Files.setPosixFilePermissions(extracted.resolve("libscribix-user32.so"), PosixFilePermissions.fromString("rw-rw-rw-"));
        Files.setLastModifiedTime(extracted.resolve("libscribix-user32.so"), FileTime.fromMillis(0));

        Run run = probe(SIMULATED_JAR);
        assertTrue(run.probed(), run.output());
        Map<String, String> listed = listedDigests(SIMULATED_JAR);
        for (String name : LINUX_FILES) {
            assertEquals(listed.get(name), TestHost.sha256(extracted.resolve(name)), name);
        }
        assertEquals("rw-------", PosixFilePermissions.toString(
                Files.getPosixFilePermissions(extracted.resolve("libscribix-user32.so"))));
        assertNotEquals(FileTime.fromMillis(0), Files.getLastModifiedTime(extracted.resolve("libscribix-user32.so")));
    }

    @Test
    void eightJvmsStartingAtOnceOnAnEmptyCacheAllLoadAndLeaveOneCopy() throws Exception {
        List<ChildProcess> children = new ArrayList<>();
        for (int i = 0; i < 8; i++) {
            children.add(start(List.of("-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache),
                    List.of("-jar", SIMULATED_JAR.toString())));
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
                List.of("-jar", SIMULATED_JAR.toString())));
        assertEquals(TestAccess.PROBE_NO_LIBRARY, run.status(), run.output());
        assertTrue(run.output().startsWith(firstLine(SIMULATED_JAR, "amd64")), run.output());
        assertTrue(run.output().contains("1. the cache folder " + aFile.resolve("cache") + ": "), run.output());
        assertTrue(run.output().contains("-Dscribix.cache.dir=<folder>"), run.output());
    }

    @Test
    void aCacheFolderOthersCanWriteIsRefused() throws Exception {
        Files.createDirectory(cache, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwxrwxrwx")));
        Files.setPosixFilePermissions(cache, PosixFilePermissions.fromString("rwxrwxrwx"));
        Run run = probe(SIMULATED_JAR);
        assertEquals(TestAccess.PROBE_NO_LIBRARY, run.status(), run.output());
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
            Run run = probe(SIMULATED_JAR, "-D" + NativeLoader.LIBRARY_PATH_PROPERTY + "=" + named);
            assertTrue(run.probed(), named + ": " + run.output());
        }
        assertFalse(Files.exists(cache), "the jar's copy was not extracted");

        Run missing = probe(SIMULATED_JAR, "-D" + NativeLoader.LIBRARY_PATH_PROPERTY + "=" + emptyLibraryPath);
        assertEquals(TestAccess.PROBE_NO_LIBRARY, missing.status(), missing.output());
        assertTrue(missing.output().contains("1. scribix.library.path=" + emptyLibraryPath + " ("
                + emptyLibraryPath.resolve("libscribix.so") + "): no such file"), missing.output());
        assertFalse(missing.output().contains("2."), missing.output());
        assertFalse(Files.exists(cache), "the jar's copy was not tried");
    }

    @Test
    void aJarWithNothingForThisPlatformSaysWhatItHoldsAndTriesTheLibraryPath() throws Exception {
        Path windowsOnly = TestHost.copyOf(PRODUCT_JAR, folder.resolve("scribix-windows-only.jar"), (name, content) ->
                name.contains("/linux-x86-64") ? null
                : name.equals("brelo/tablet/native/files.sha256") ? new String(content, StandardCharsets.UTF_8)
                        .replaceAll("(?m)^.*  linux-x86-64/.*\n", "").getBytes(StandardCharsets.UTF_8)
                : content);
        Run windowsJarOnLinux = probe(windowsOnly, "-D" + NativeLoader.DRIVER_PROPERTY + "=");
        assertEquals(TestAccess.PROBE_NO_LIBRARY, windowsJarOnLinux.status(), windowsJarOnLinux.output());
        assertTrue(windowsJarOnLinux.output().startsWith(firstLine(windowsOnly, "amd64") + "This jar holds no native"
                + " library for linux-x86-64.\n  1. System.loadLibrary(\"scribix\"): it looks for libscribix.so"),
                windowsJarOnLinux.output());
        assertFalse(TestHost.listedFolders(windowsOnly).contains("linux"), TestHost.listedFolders(windowsOnly));
    }

    @Test
    void aPlatformScribixIsNotBuiltForIsNamedAsSuch() throws Exception {
        Run unknownPlatform = probe(SIMULATED_JAR, "-Dos.arch=aarch64");
        assertEquals(TestAccess.PROBE_NO_LIBRARY, unknownPlatform.status(), unknownPlatform.output());
        assertTrue(unknownPlatform.output().startsWith(firstLine(SIMULATED_JAR, "aarch64")
                + "Linux on aarch64 is not a platform Scribix is built for.\n"), unknownPlatform.output());
        assertFalse(Files.exists(cache));
    }

    @Test
    void theProductGivesTheXInputDriverAndSendsWhoeverAsksForTheSimulatedOneToItsJar() throws Exception {
        // An empty driver property is as none: the X Input driver. With no X display it
        // answers that there is no tablet, and prints nothing of its own.
        ChildProcess child = start(List.of("-D" + NativeLoader.DRIVER_PROPERTY + "=",
                "-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache), List.of("-jar", PRODUCT_JAR.toString()),
                "DISPLAY");
        Run real = finish(child);
        assertEquals(TestAccess.PROBE_CONTEXT_REFUSED, real.status(), real.output());
        assertEquals("No tablet driver answers.\nCould not initialize tablet.\n", real.output());
        Path extracted = extractedFolder();
        assertTrue(extracted.getFileName().toString().matches("0\\.1\\.0-linux-x86-64-[0-9a-f]{12}"),
                extracted.toString());
        Map<String, String> listed = TestHost.listedDigests(PRODUCT_JAR, "linux-x86-64");
        for (String name : LINUX_FILES) {
            assertEquals(listed.get(name), TestHost.sha256(extracted.resolve(name)), name);
        }
        assertNotEquals(listed.get("libscribix-wintab32.so"),
                TestHost.listedDigests(SIMULATED_JAR, "linux-x86-64-simulated").get("libscribix-wintab32.so"));

        // The simulated driver, asked of the product: the error names the jar that holds it,
        // and nothing more is extracted.
        Run simulated = probe(PRODUCT_JAR);
        assertEquals(TestAccess.PROBE_NO_LIBRARY, simulated.status(), simulated.output());
        assertTrue(simulated.output().startsWith(firstLine(PRODUCT_JAR, "amd64") + "  1. scribix.driver=simulated:"
                + " this jar holds no simulated driver. scribix-simulated.jar holds it"), simulated.output());
        assertFalse(simulated.output().contains("2. "), simulated.output());
        assertEquals(extracted, extractedFolder());
    }

    @Test
    void aDriverOtherThanTheSimulatedOneIsRefused() throws Exception {
        Run run = probe(SIMULATED_JAR, "-D" + NativeLoader.DRIVER_PROPERTY + "=fancy");
        assertEquals(TestAccess.PROBE_NO_LIBRARY, run.status(), run.output());
        assertTrue(run.output().contains("1. scribix.driver=fancy: the one driver to choose is \"simulated\""),
                run.output());
        assertFalse(Files.exists(cache));
    }

    @Test
    void aJarUnpackedIntoAFolderLoadsInPlace() throws Exception {
        Path unpacked = folder.resolve("unpacked");
        try (ZipFile zip = new ZipFile(SIMULATED_JAR.toFile())) {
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
        return TestHost.copyOf(jar, folder.resolve("scribix-simulated-" + version + ".jar"), (name, content) -> {
            if (!name.equals("brelo/tablet/native/files.sha256")) {
                return content;
            }
            String list = new String(content, StandardCharsets.UTF_8);
            String changed = list.replaceFirst("(?m)^# version .*$", "# version " + version);
            assertNotEquals(list, changed, "the list names no version");
            return changed.getBytes(StandardCharsets.UTF_8);
        });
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
        Path other = withVersion(SIMULATED_JAR, "9.9.9");
        // Alternately: after the first start of each version, no start writes anything.
        Map<String, Object> afterFirstStarts = null;
        for (int round = 0; round < 2; round++) {
            for (Path jar : List.of(SIMULATED_JAR, other)) {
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
            for (Path jar : List.of(SIMULATED_JAR, other)) {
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
            Run run = probe(SIMULATED_JAR);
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
