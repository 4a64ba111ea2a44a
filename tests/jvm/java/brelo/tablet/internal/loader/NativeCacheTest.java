package brelo.tablet.internal.loader;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.BuiltFiles;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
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
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The cache in this JVM, through a {@link TestHost}: where it goes on each platform, what
 * it refuses or replaces, and that its lock is held until the library is loaded. The real
 * loads, in child JVMs, are {@link NativeLoaderTest}'s and {@link UnprivilegedCacheTest}'s.
 */
class NativeCacheTest {
    /** scribix.jar: the Linux folder with the X Input driver, and both Windows DLLs. */
    private static final Path JAR = BuiltFiles.PRODUCT_JAR;
    /** Not root: a user the test gives folders and files to, to see them refused. */
    private static final int OTHER_UID = 4242;

    @TempDir Path folder;

    /** A Linux JVM whose java.io.tmpdir is the test's own. */
    private TestHost linuxHost() throws IOException {
        TestHost host = new TestHost(folder, "Linux", "amd64", JAR);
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
                Arguments.of("a relative scribix.cache.dir, in the working folder", "Linux", "amd64",
                        Map.of("scribix.cache.dir", "relative/cache", "user.home", "{t}/home"), Map.of(),
                        "{t}/relative/cache", "linux-x86-64"),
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
        TestHost.assumeBuilt(platform);
        TestHost host = new TestHost(folder, osName, osArch, JAR);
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
        assertEquals(TestHost.listedDigests(JAR, "linux-x86-64").get("libscribix.so"), TestHost.sha256(library));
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
                Arguments.of("the cache root a symbolic link another user owns", (Change) (root, extracted, library) -> {
                    Path moved = Files.move(root, root.resolveSibling("linked"));
                    Files.createSymbolicLink(root, moved);
                    Files.setAttribute(root, "unix:uid", OTHER_UID, LinkOption.NOFOLLOW_LINKS);
                }, "{root} is a symbolic link that belongs to " + OTHER_UID + ", not to root, the user this process"
                        + " runs as", "belongs to another user"),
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
            assertEquals(TestHost.listedDigests(JAR, "linux-x86-64").get("libscribix.so"),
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

    /**
     * The folders above the cache root: one that any user can write lets another user move
     * the root away and put a folder of their own in its place, unless it is sticky (as /tmp
     * is), where only an entry's owner may move it. Each folder on the way counts, as named
     * and as the links lead. "{tmpdir}": no scribix.cache.dir, so the root is the one in
     * java.io.tmpdir (the test's tmp).
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "its parent writable by anyone                     | open 777                 | -                  | open/cache      | open",
        "its parent writable by anyone but sticky, as /tmp | tmp 1777                 | -                  | tmp/cache       | -",
        "a folder further up writable by anyone            | open 777, open/mine 700  | -                  | open/mine/cache | open",
        "a sticky folder further up                        | tmp 1777, tmp/mine 700   | -                  | tmp/mine/cache  | -",
        "its parent writable by its group only             | team 775                 | -                  | team/cache      | -",
        "a link, in a folder anyone can write, to its own  | open 777, mine 700       | open/link -> mine  | open/link/cache | open",
        "a link to a folder inside one anyone can write    | open 777, open/inner 700 | link -> open/inner | link/cache      | open",
        "java.io.tmpdir writable by anyone, not sticky     | tmp 777                  | -                  | {tmpdir}        | tmp",
        "java.io.tmpdir writable by anyone and sticky      | tmp 1777                 | -                  | {tmpdir}        | -",
    })
    void aRootBelowAFolderAnyUserCanWriteIsRefusedUnlessThatFolderIsSticky(String name, String folders, String link,
            String rootName, String refusedFor) throws Exception {
        TestHost host = linuxHost();
        for (String made : folders.split(", ")) {
            String[] pathAndMode = made.split(" ");
            Files.setAttribute(Files.createDirectories(folder.resolve(pathAndMode[0])), "unix:mode",
                    Integer.parseInt(pathAndMode[1], 8));
        }
        if (!link.equals("-")) {
            Files.createSymbolicLink(folder.resolve(link.split(" -> ")[0]), folder.resolve(link.split(" -> ")[1]));
        }
        Path root;
        if (rootName.equals("{tmpdir}")) {
            host.properties.put("user.home", "?");
            root = fallbackRoot();
        } else {
            root = folder.resolve(rootName);
            host.properties.put("scribix.cache.dir", root.toString());
        }

        if (refusedFor.equals("-")) {
            NativeLoader.load(host);
            assertEquals(1, host.loads.size(), host.loads.toString());
            assertEquals(root, host.loads.get(0).file().getParent().getParent());
            return;
        }
        UnsatisfiedLinkError refused = assertThrows(UnsatisfiedLinkError.class, () -> NativeLoader.load(host));
        String message = refused.getMessage();
        assertTrue(message.contains("1. the cache folder " + root + ": " + folder.resolve(refusedFor)
                + " can be written by any user and is not sticky (rwxrwxrwx)"), message);
        assertTrue(message.contains("chmod +t " + folder.resolve(refusedFor)), message);
        assertEquals(List.of(), host.loads);
        try (Stream<Path> entries = Files.list(root)) {
            assertEquals(List.of(), entries.toList(), "something was extracted");
        }
    }

    /**
     * A jar whose native file is not the one its list names (one byte changed, its length
     * kept) is damaged: the copy is never moved into place, nor loaded, and the error says so.
     */
    @Test
    void aJarFileThatDoesNotMatchItsListedDigestIsNeitherPutInPlaceNorLoaded() throws Exception {
        Path damaged = TestHost.copyOf(JAR, folder.resolve("damaged.jar"), (name, content) -> {
            if (name.equals("brelo/tablet/native/linux-x86-64/libscribix-user32.so")) {
                content[content.length / 2] ^= 1;
            }
            return content;
        });
        Path root = folder.resolve("cache");
        TestHost host = new TestHost(folder, "Linux", "amd64", damaged);
        host.properties.put("scribix.cache.dir", root.toString());

        UnsatisfiedLinkError refused = assertThrows(UnsatisfiedLinkError.class, () -> NativeLoader.load(host));
        String message = refused.getMessage();
        assertTrue(message.contains(": the jar's linux-x86-64/libscribix-user32.so does not match its listed digest"), message);
        assertTrue(message.contains("Get a fresh copy of the jar"), message);
        assertFalse(message.contains("The cache folder could not be used"), message);
        assertEquals(List.of(), host.loads);
        try (Stream<Path> folders = Files.list(root)) {
            Path extracted = folders.findFirst().orElseThrow();
            assertEquals(List.of(".lock", "libscribix-wintab32.so", "libscribix.so"), NativeLoaderTest.namesIn(extracted),
                    "libscribix-user32.so put in place, or a temporary file left");
        }
    }
}
