package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The cache in this JVM, through a {@link TestHost}: where it goes on each platform, what
 * it refuses or replaces, and that its lock is held until the library is loaded. The real
 * loads, in child JVMs, are {@link NativeLoaderTest}'s and {@link UnprivilegedCacheTest}'s.
 */
class NativeCacheTest {
    private static final Path LINUX_JAR = Paths.get(System.getProperty("scribix.linuxJar"));
    private static final Path WINDOWS_JAR = Paths.get(System.getProperty("scribix.windowsJar", ""));
    /** Not root: a user the test gives folders and files to, to see them refused. */
    private static final int OTHER_UID = 4242;

    @TempDir Path folder;

    /** A Linux JVM whose java.io.tmpdir is the test's own. */
    private TestHost linuxHost() throws IOException {
        TestHost host = new TestHost(LINUX_JAR, "Linux", "amd64");
        host.properties.put("java.io.tmpdir", Files.createDirectories(folder.resolve("tmp")).toString());
        return host;
    }

    /** The per-user folder under java.io.tmpdir that stands in when there is no usable home. */
    private Path fallbackRoot() throws IOException {
        Path probe = Files.createFile(folder.resolve("owner-probe"));
        return folder.resolve("tmp").resolve("scribix-" + Files.getOwner(probe).getName());
    }

    static Stream<Arguments> placesForTheCache() {
        return Stream.of(
                Arguments.of("scribix.cache.dir before all else", "Linux", "amd64",
                        Map.of("scribix.cache.dir", "{t}/chosen", "user.home", "{t}/home"),
                        Map.of("XDG_CACHE_HOME", "{t}/xdg"), "{t}/chosen", "linux-x86-64"),
                Arguments.of("XDG_CACHE_HOME", "Linux", "amd64", Map.of("user.home", "{t}/home"),
                        Map.of("XDG_CACHE_HOME", "{t}/xdg"), "{t}/xdg/scribix", "linux-x86-64"),
                Arguments.of("a relative XDG_CACHE_HOME is ignored", "Linux", "x86_64", Map.of("user.home", "{t}/home"),
                        Map.of("XDG_CACHE_HOME", "xdg"), "{t}/home/.cache/scribix", "linux-x86-64"),
                Arguments.of("user.home \"?\" (no passwd entry)", "Linux", "amd64", Map.of("user.home", "?"),
                        Map.of(), "{fallback}", "linux-x86-64"),
                Arguments.of("no user.home", "Linux", "amd64", Map.of(), Map.of(), "{fallback}", "linux-x86-64"),
                Arguments.of("Windows: LOCALAPPDATA, a folder others can write taken as it is", "Windows 10", "amd64",
                        Map.of("user.home", "{t}/home"), Map.of("LOCALAPPDATA", "{t}/local"), "{t}/local/Scribix",
                        "win32-x86-64"),
                Arguments.of("Windows without LOCALAPPDATA", "Windows 11", "x86", Map.of("user.home", "{t}/home"),
                        Map.of(), "{t}/home/AppData/Local/Scribix", "win32-x86"),
                Arguments.of("Windows with neither", "Windows 7", "i586", Map.of("user.home", "?"), Map.of(),
                        "{fallback}", "win32-x86"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("placesForTheCache")
    void theCacheGoesToTheFirstUsablePlace(String name, String osName, String osArch, Map<String, String> properties,
            Map<String, String> environment, String expectedRoot, String platform) throws Exception {
        boolean windows = osName.startsWith("Windows");
        TestHost host = new TestHost(windows ? WINDOWS_JAR : LINUX_JAR, osName, osArch);
        host.properties.put("java.io.tmpdir", Files.createDirectories(folder.resolve("tmp")).toString());
        properties.forEach((key, value) -> host.properties.put(key, value.replace("{t}", folder.toString())));
        environment.forEach((key, value) -> host.environment.put(key, value.replace("{t}", folder.toString())));
        Path root = expectedRoot.equals("{fallback}") ? fallbackRoot()
                : Paths.get(expectedRoot.replace("{t}", folder.toString()));
        if (windows) {
            // Windows keeps a user's local application data to that user: no POSIX checks.
            Files.createDirectories(root);
            Files.setPosixFilePermissions(root, PosixFilePermissions.fromString("rwxrwxrwx"));
        }

        NativeLoader.load(host);

        assertEquals(1, host.loads.size(), host.loads.toString());
        TestHost.Load load = host.loads.get(0);
        assertTrue(load.lockHeld(), "the cache folder's lock is held while the library loads");
        Path inRoot = root.relativize(load.file());
        String library = windows ? "scribix.dll" : "libscribix.so";
        assertTrue(inRoot.toString().matches("0\\.1\\.0-" + platform + "-[0-9a-f]{12}/" + library), load.file().toString());
        assertEquals(TestHost.listedDigests(host.jar(), platform).get(library), TestHost.sha256(load.file()));
        assertFalse(Files.exists(Paths.get("?")), "a folder named \"?\" in the working folder");
        try (Stream<Path> everything = Files.walk(folder)) {
            assertFalse(everything.anyMatch(path -> path.getFileName().toString().equals("?")),
                    "a folder named \"?\"");
        }
    }

    @Test
    void theLockIsHeldUntilTheLibraryIsLoadedWhetherTheCacheIsEmptyWarmOrTampered() throws Exception {
        TestHost host = linuxHost();
        host.properties.put("scribix.cache.dir", folder.resolve("cache").toString());
        NativeLoader.load(host);
        NativeLoader.load(host);
        Path library = host.loads.get(0).file();
        Files.writeString(library, "not a library");
        NativeLoader.load(host);
        assertEquals(List.of(new TestHost.Load(library, true), new TestHost.Load(library, true),
                new TestHost.Load(library, true)), host.loads);
        assertEquals(TestHost.listedDigests(LINUX_JAR, "linux-x86-64").get("libscribix.so"), TestHost.sha256(library));
    }

    /** Something done to a warm cache: its root, the folder of the extracted files, and the library in it. */
    interface Change {
        void apply(Path root, Path extracted, Path library) throws IOException;
    }

    private static Change mode(String which, String permissions) {
        return (root, extracted, library) -> Files.setPosixFilePermissions(
                which.equals("root") ? root : which.equals("folder") ? extracted : library,
                PosixFilePermissions.fromString(permissions));
    }

    private static Change givenAway(String which) {
        return (root, extracted, library) -> Files.setAttribute(
                which.equals("root") ? root : which.equals("folder") ? extracted : library, "unix:uid", OTHER_UID);
    }

    static Stream<Arguments> unsafeCaches() {
        String others = "can be written by other users";
        String otherUser = "belongs to " + OTHER_UID + ", not to root, the user this process runs as";
        return Stream.of(
                Arguments.of("the cache root writable by its group", mode("root", "rwxrwx---"), "{root} " + others
                        + " (rwxrwx---)", "chmod go-w"),
                Arguments.of("the cache root writable by anyone", mode("root", "rwxrwxrwx"), "{root} " + others
                        + " (rwxrwxrwx)", "chmod go-w"),
                Arguments.of("the cache root another user's", givenAway("root"), "{root} " + otherUser,
                        "belongs to another user"),
                Arguments.of("the files' folder writable by its group", mode("folder", "rwxrwx---"), "{folder} "
                        + others + " (rwxrwx---)", "chmod go-w"),
                Arguments.of("the files' folder another user's", givenAway("folder"), "{folder} " + otherUser,
                        "belongs to another user"),
                Arguments.of("the files' folder a symbolic link", (Change) (root, extracted, library) -> {
                    Path moved = Files.move(extracted, root.resolveSibling("elsewhere"));
                    Files.createSymbolicLink(extracted, moved);
                }, "{folder} is a symbolic link", "symbolic link"),
                Arguments.of("the library writable by its group", mode("library", "rw-rw----"), null, null),
                Arguments.of("the library writable by anyone", mode("library", "rw-rw-rw-"), null, null),
                Arguments.of("the library another user's", givenAway("library"), null, null));
    }

    /**
     * A folder that another user owns or can write is refused with its cause and the hint
     * for it; a cached file of that kind is replaced by a fresh copy, which is loaded.
     */
    @ParameterizedTest(name = "{0}")
    @MethodSource("unsafeCaches")
    void whatAnotherUserCouldChangeIsRefusedOrReplaced(String name, Change change, String cause, String hint)
            throws Exception {
        Path root = folder.resolve("cache");
        TestHost host = linuxHost();
        host.properties.put("scribix.cache.dir", root.toString());
        NativeLoader.load(host);
        Path library = host.loads.get(0).file();
        Object before = Files.getAttribute(library, "unix:ino");
        change.apply(root, library.getParent(), library);

        if (cause == null) {
            NativeLoader.load(host);
            assertEquals(new TestHost.Load(library, true), host.loads.get(1));
            assertNotEquals(before, Files.getAttribute(library, "unix:ino"), "the copy was not replaced");
            assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(library)));
            assertEquals(0, Files.getAttribute(library, "unix:uid"));
            assertEquals(TestHost.listedDigests(LINUX_JAR, "linux-x86-64").get("libscribix.so"),
                    TestHost.sha256(library));
        } else {
            UnsatisfiedLinkError refused = assertThrows(UnsatisfiedLinkError.class, () -> NativeLoader.load(host));
            String message = refused.getMessage();
            assertEquals(1, host.loads.size(), "loaded from a refused folder");
            assertTrue(message.contains("1. the cache folder " + root + ": "
                    + cause.replace("{root}", root.toString()).replace("{folder}", library.getParent().toString())),
                    message);
            assertTrue(message.contains(hint), message);
            assertFalse(message.contains("null") || message.contains("noexec"), message);
        }
    }
}
