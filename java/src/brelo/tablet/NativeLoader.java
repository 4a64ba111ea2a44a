package brelo.tablet;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.net.URISyntaxException;
import java.net.URL;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.StringJoiner;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * Finds the native library and loads it, in this order: the file or folder that the
 * system property {@code scribix.library.path} names (and nothing else); the copy in the
 * jar for this platform, loaded in place when the jar is a folder and otherwise from a
 * verified copy in a per-user cache folder; and only when the jar holds nothing for this
 * platform, {@code System.loadLibrary("scribix")}. When all of that fails, one
 * {@link UnsatisfiedLinkError} says what was tried, why each place failed and what to do.
 */
final class NativeLoader {
    static final String LIBRARY = "scribix";
    /** System properties a user may set. */
    static final String LIBRARY_PATH_PROPERTY = "scribix.library.path";
    static final String CACHE_DIR_PROPERTY = "scribix.cache.dir";
    /** {@code simulated}: the simulated driver's platform folder instead of the real one. */
    static final String DRIVER_PROPERTY = "scribix.driver";
    static final String SIMULATED = "simulated";
    /** Where the jar keeps its native files, one folder per platform, and their digests. */
    static final String NATIVE_ROOT = "/brelo/tablet/native/";
    static final String DIGESTS = NATIVE_ROOT + "files.sha256";

    private static final long LOCK_WAIT_MILLIS = 60_000;
    private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
    /** The folder of one extracted platform: version, platform and digest prefix. */
    private static final Pattern CACHE_FOLDER =
            Pattern.compile("(.+)-(win32-x86|win32-x86-64|linux-x86-64(?:-simulated)?)-([0-9a-f]{12})");
    private static final Pattern DIGEST_LINE = Pattern.compile("([0-9a-f]{64})  ([a-z0-9-]+)/([^/]+)");

    /** A platform the jar may hold: its folder and the main library's file name there. */
    record Platform(String folder, String library) {}

    /** The jar's list of native files: its version, and each platform's files with digests. */
    record Digests(String version, Map<String, Map<String, String>> platforms) {}

    /**
     * What the loader reads of its surroundings and how it loads, so that tests can give it
     * another platform or jar. {@link #SYSTEM} is the JVM's own.
     */
    interface Host {
        String property(String name);

        String environment(String name);

        URL resource(String name);

        void load(String absolutePath);

        void loadLibrary(String name);

        String mapLibraryName(String name);
    }

    static final Host SYSTEM = new Host() {
        @Override
        public String property(String name) {
            return System.getProperty(name);
        }

        @Override
        public String environment(String name) {
            return System.getenv(name);
        }

        @Override
        public URL resource(String name) {
            return NativeLoader.class.getResource(name);
        }

        @Override
        public void load(String absolutePath) {
            System.load(absolutePath);
        }

        @Override
        public void loadLibrary(String name) {
            System.loadLibrary(name);
        }

        @Override
        public String mapLibraryName(String name) {
            return System.mapLibraryName(name);
        }
    };

    private NativeLoader() {}

    /**
     * The jar's platform folder for an {@code os.name} and {@code os.arch}, or {@code null}
     * when Scribix is not built for that platform. {@code os.arch} names the JVM's
     * architecture, not the machine's: a 32-bit JVM on 64-bit Windows says {@code x86}, and
     * it can load only the 32-bit DLL.
     */
    static Platform platformOf(String osName, String osArch) {
        String width = LibraryFile.jvmWidth(osArch);
        String name = osName.toLowerCase(Locale.ROOT);
        if (width == null) {
            return null;
        }
        if (name.startsWith("windows")) {
            return new Platform(width.equals("32-bit") ? "win32-x86" : "win32-x86-64", "scribix.dll");
        }
        if (name.equals("linux") && width.equals("64-bit")) {
            return new Platform("linux-x86-64", "libscribix.so");
        }
        return null;
    }

    /** Loads the library the JVM's way; see the class comment. */
    static void load() {
        load(SYSTEM);
    }

    static void load(Host host) {
        Attempts attempts = new Attempts(host);
        String explicit = host.property(LIBRARY_PATH_PROPERTY);
        if (explicit != null && !explicit.isEmpty()) {
            loadExplicit(host, explicit, attempts);
            return;
        }

        Digests digests = readDigests(host, attempts);
        Platform platform = platformOf(attempts.osName, attempts.osArch);
        String driver = host.property(DRIVER_PROPERTY);
        if (driver != null && !driver.isEmpty()) {
            if (!driver.equals(SIMULATED)) {
                attempts.failed(DRIVER_PROPERTY + "=" + driver, "the one driver to choose is \"" + SIMULATED
                        + "\"; leave it unset for the tablet's own");
                throw attempts.error(null);
            }
            if (platform != null) {
                platform = new Platform(platform.folder() + "-" + SIMULATED, platform.library());
            }
        }
        if (digests != null && platform != null && digests.platforms().containsKey(platform.folder())) {
            loadFromJar(host, digests, platform, attempts);
            return;
        }
        if (platform == null) {
            attempts.note(attempts.osName + " on " + attempts.osArch + " is not a platform Scribix is built for.");
        } else if (digests != null) {
            attempts.note("This jar holds no native library for " + platform.folder() + ".");
        }
        loadFromLibraryPath(host, attempts);
    }

    // ---- 1. the explicit file or folder ----

    private static void loadExplicit(Host host, String explicit, Attempts attempts) {
        Path named = Paths.get(explicit).toAbsolutePath();
        Path file = Files.isDirectory(named) ? named.resolve(host.mapLibraryName(LIBRARY)) : named;
        String place = LIBRARY_PATH_PROPERTY + "=" + explicit + " (" + file + ")";
        if (!Files.isRegularFile(file)) {
            attempts.failed(place, "no such file");
            throw attempts.error(null);
        }
        tryLoad(host, file, place, attempts);
    }

    // ---- 2. the jar's copy for this platform ----

    private static void loadFromJar(Host host, Digests digests, Platform platform, Attempts attempts) {
        Map<String, String> files = digests.platforms().get(platform.folder());
        String resource = NATIVE_ROOT + platform.folder() + "/" + platform.library();
        URL url = host.resource(resource);
        if (url == null || !files.containsKey(platform.library())) {
            attempts.failed("the jar's " + resource, "listed in " + DIGESTS + " but not in the jar");
            throw attempts.error(null);
        }
        if (url.getProtocol().equals("file")) {
            // A build tree or an IDE: the files are already plain files side by side.
            Path inPlace;
            try {
                inPlace = Paths.get(url.toURI());
            } catch (URISyntaxException | IllegalArgumentException notAPath) {
                attempts.failed(url.toString(), "not a file path: " + notAPath.getMessage());
                throw attempts.error(null);
            }
            tryLoad(host, inPlace, "the jar's folder " + inPlace.getParent(), attempts);
            return;
        }

        Path root = cacheRoot(host);
        String place = "the cache folder " + root;
        Path folder;
        try {
            folder = root.resolve(digests.version() + "-" + platform.folder() + "-" + setDigest(files));
            ownFolder(host, root);
            ownFolder(host, folder);
            if (Files.isSymbolicLink(folder)) {
                throw new IOException(folder + " is a symbolic link; refusing to load from it");
            }
        } catch (IOException | UncheckedIOException notWritable) {
            attempts.failed(place, describe(notWritable));
            attempts.hintCacheFolder();
            throw attempts.error(null);
        }
        // One JVM at a time extracts, checks and loads; the others wait and then find the
        // files in place. The lock goes when its holder ends, however it ends.
        try (FileChannel lockFile = FileChannel.open(folder.resolve(".lock"),
                StandardOpenOption.CREATE, StandardOpenOption.WRITE)) {
            FileLock lock = waitForLock(lockFile);
            try {
                for (Map.Entry<String, String> file : files.entrySet()) {
                    extract(host, platform.folder(), folder, file.getKey(), file.getValue(), attempts);
                }
                // Checked again right before loading, whether just written or found in
                // place: the cache is outside input like any file.
                for (Map.Entry<String, String> file : files.entrySet()) {
                    Path copy = folder.resolve(file.getKey());
                    if (!file.getValue().equals(digestOf(copy))) {
                        attempts.failed(place, copy + " does not match its digest in the jar after extraction");
                        throw attempts.error(null);
                    }
                }
                tryLoad(host, folder.resolve(platform.library()), place, attempts);
            } finally {
                lock.release();
            }
        } catch (IOException | UncheckedIOException notExtracted) {
            attempts.failed(place, describe(notExtracted));
            attempts.hintCacheFolder();
            throw attempts.error(null);
        }
        removeOtherVersions(root, digests.version());
    }

    /**
     * The per-user cache folder: {@code scribix.cache.dir} if set; otherwise
     * {@code %LOCALAPPDATA%\Scribix} on Windows, and {@code $XDG_CACHE_HOME/scribix} or
     * {@code ~/.cache/scribix} elsewhere.
     */
    static Path cacheRoot(Host host) {
        String chosen = host.property(CACHE_DIR_PROPERTY);
        if (chosen != null && !chosen.isEmpty()) {
            return Paths.get(chosen).toAbsolutePath();
        }
        String home = host.property("user.home");
        if (host.property("os.name").toLowerCase(Locale.ROOT).startsWith("windows")) {
            String local = host.environment("LOCALAPPDATA");
            return (local != null && !local.isEmpty() ? Paths.get(local) : Paths.get(home, "AppData", "Local"))
                    .resolve("Scribix");
        }
        // The XDG base directory rules ignore a relative XDG_CACHE_HOME.
        String xdg = host.environment("XDG_CACHE_HOME");
        Path cache = xdg != null && Paths.get(xdg).isAbsolute() ? Paths.get(xdg) : Paths.get(home, ".cache");
        return cache.resolve("scribix");
    }

    /**
     * Makes {@code folder} (the user's own, mode 0700, on POSIX systems) and refuses one that
     * another user could write to: a library loaded from there could have been planted or
     * swapped by someone else. Windows gives each user's local application data folder to
     * that user alone, so there the folder is taken as it is.
     */
    private static void ownFolder(Host host, Path folder) throws IOException {
        boolean posix = folder.getFileSystem().supportedFileAttributeViews().contains("posix");
        if (!Files.isDirectory(folder)) {
            FileAttribute<?>[] ownerOnly = posix
                    ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(OWNER_ONLY)}
                    : new FileAttribute<?>[0];
            Files.createDirectories(folder, ownerOnly);
        }
        String unsafe = posix ? whyOthersCanWrite(host, folder) : null;
        if (unsafe != null) {
            throw new IOException(unsafe + "; refusing to load from it");
        }
    }

    /** Why another user could write {@code path} (it follows links), or {@code null}. */
    private static String whyOthersCanWrite(Host host, Path path) throws IOException {
        PosixFileAttributes attributes = Files.readAttributes(path, PosixFileAttributes.class);
        UserPrincipal me = path.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName(host.property("user.name"));
        Set<PosixFilePermission> permissions = attributes.permissions();
        if (!attributes.owner().equals(me)) {
            return path + " belongs to " + attributes.owner().getName() + ", not to " + me.getName();
        }
        if (permissions.contains(PosixFilePermission.GROUP_WRITE)
                || permissions.contains(PosixFilePermission.OTHERS_WRITE)) {
            return path + " can be written by other users (" + PosixFilePermissions.toString(permissions) + ")";
        }
        return null;
    }

    /** The first 12 hex digits of the SHA-256 of a platform's digest list: its file set. */
    private static String setDigest(Map<String, String> files) {
        StringBuilder list = new StringBuilder();
        files.forEach((name, digest) -> list.append(digest).append("  ").append(name).append('\n'));
        return sha256(list.toString().getBytes(StandardCharsets.UTF_8)).substring(0, 12);
    }

    /** Waits, bounded, for the folder's lock: another JVM may be extracting the same files. */
    private static FileLock waitForLock(FileChannel lockFile) throws IOException {
        long deadline = System.nanoTime() + LOCK_WAIT_MILLIS * 1_000_000;
        for (;;) {
            FileLock lock = lockFile.tryLock();
            if (lock != null) {
                return lock;
            }
            if (System.nanoTime() > deadline) {
                throw new IOException("another process held the cache folder's lock for over "
                        + LOCK_WAIT_MILLIS / 1000 + " s");
            }
            try {
                Thread.sleep(20);
            } catch (InterruptedException interrupted) {
                Thread.currentThread().interrupt();
                throw new IOException("interrupted while waiting for the cache folder's lock");
            }
        }
    }

    /**
     * Makes {@code folder/name} the jar's file: a copy that matches its digest stays; any
     * other (missing, tampered, truncated) is replaced by one written under a temporary name
     * and moved into place in one step, so no process ever sees half a file.
     */
    private static void extract(Host host, String platformFolder, Path folder, String name, String digest,
            Attempts attempts) throws IOException {
        Path target = folder.resolve(name);
        if (Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
            boolean posix = folder.getFileSystem().supportedFileAttributeViews().contains("posix");
            String unsafe = posix ? whyOthersCanWrite(host, target) : null;
            if (unsafe == null && digest.equals(digestOf(target))) {
                return;
            }
            attempts.replaced(target, unsafe == null ? "it did not match its digest in the jar" : unsafe);
        }
        URL source = host.resource(NATIVE_ROOT + platformFolder + "/" + name);
        if (source == null) {
            throw new IOException("the jar lists " + platformFolder + "/" + name + " but does not hold it");
        }
        Path temporary = Files.createTempFile(folder, "." + name + "-", ".tmp");
        try {
            MessageDigest sha256 = newSha256();
            try (InputStream in = source.openStream(); OutputStream out = Files.newOutputStream(temporary)) {
                byte[] chunk = new byte[64 * 1024];
                for (int read = in.read(chunk); read >= 0; read = in.read(chunk)) {
                    sha256.update(chunk, 0, read);
                    out.write(chunk, 0, read);
                }
            }
            String written = HexFormat.of().formatHex(sha256.digest());
            if (!written.equals(digest)) {
                throw new IOException("the jar's " + platformFolder + "/" + name
                        + " does not match its listed digest: the jar is damaged");
            }
            try {
                Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException sameFolderAlways) {
                Files.move(temporary, target, StandardCopyOption.REPLACE_EXISTING);
            }
        } finally {
            Files.deleteIfExists(temporary);
        }
    }

    /**
     * Removes the cache folders that other versions of Scribix left, where that can be done:
     * only folders no process is extracting (their lock is free), and on Windows a DLL in
     * use cannot be removed, which is fine.
     */
    private static void removeOtherVersions(Path root, String version) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(root)) {
            for (Path entry : entries) {
                Matcher name = CACHE_FOLDER.matcher(entry.getFileName().toString());
                if (!name.matches() || name.group(1).equals(version)
                        || !Files.isDirectory(entry, LinkOption.NOFOLLOW_LINKS)) {
                    continue;
                }
                // A folder whose lock another process holds is in use: its lock file stays
                // too, or a third process would lock a new one and share the folder.
                try (FileChannel lockFile = FileChannel.open(entry.resolve(".lock"),
                                StandardOpenOption.CREATE, StandardOpenOption.WRITE);
                        FileLock lock = lockFile.tryLock()) {
                    if (lock == null) {
                        continue;
                    }
                    deleteContents(entry);
                }
                try {
                    Files.deleteIfExists(entry.resolve(".lock"));
                    Files.deleteIfExists(entry);
                } catch (IOException stillInUse) {
                    // Left for a later start.
                }
            }
        } catch (IOException | UncheckedIOException leftAlone) {
            // Old folders are only clutter; loading has already succeeded.
        }
    }

    private static void deleteContents(Path folder) throws IOException {
        try (Stream<Path> files = Files.list(folder)) {
            for (Path file : files.sorted(Comparator.reverseOrder()).toList()) {
                if (!file.getFileName().toString().equals(".lock")) {
                    try {
                        Files.deleteIfExists(file);
                    } catch (IOException inUse) {
                        // A DLL another JVM has loaded, on Windows.
                    }
                }
            }
        }
    }

    // ---- 3. java.library.path ----

    private static void loadFromLibraryPath(Host host, Attempts attempts) {
        try {
            host.loadLibrary(LIBRARY);
        } catch (UnsatisfiedLinkError notLoaded) {
            String fileName = host.mapLibraryName(LIBRARY);
            String searchPath = host.property("java.library.path");
            searchPath = searchPath == null ? "" : searchPath;
            Path found = null;
            for (String folder : searchPath.split(File.pathSeparator, -1)) {
                Path candidate = Paths.get(folder.isEmpty() ? "." : folder, fileName);
                if (Files.isRegularFile(candidate)) {
                    found = candidate.toAbsolutePath();
                    break;
                }
            }
            String place = "System.loadLibrary(\"" + LIBRARY + "\")";
            if (found == null) {
                attempts.failed(place, "it looks for " + fileName + " in the folders of java.library.path, and"
                        + " none of them holds it. java.library.path=" + searchPath + ". Put " + fileName
                        + " in one of those folders, or start Java with -Djava.library.path=<the folder that"
                        + " holds it>");
            } else {
                attempts.failed(place, found + ", found through java.library.path=" + searchPath + ": "
                        + notLoaded.getMessage());
                attempts.hintFor(found, notLoaded);
            }
            throw attempts.error(notLoaded);
        } catch (IllegalCallerException denied) {
            throw nativeAccessDenied(denied);
        }
    }

    // ---- loading and explaining ----

    private static void tryLoad(Host host, Path file, String place, Attempts attempts) {
        try {
            host.load(file.toAbsolutePath().toString());
        } catch (UnsatisfiedLinkError notLoaded) {
            attempts.failed(place, file + ": " + notLoaded.getMessage());
            attempts.hintFor(file, notLoaded);
            throw attempts.error(notLoaded);
        } catch (IllegalCallerException denied) {
            throw nativeAccessDenied(denied);
        }
    }

    /**
     * JDK 24 and later restrict {@code System.load} (JEP 472): a library cannot grant itself
     * native access, so the error says which flag the user's command line needs.
     */
    static IllegalCallerException nativeAccessDenied(IllegalCallerException denied) {
        String module = NativeLoader.class.getModule().isNamed()
                ? NativeLoader.class.getModule().getName() : "ALL-UNNAMED";
        IllegalCallerException explained = new IllegalCallerException("The JVM denied Scribix native access,"
                + " which loading its native library needs. Start Java with --enable-native-access=" + module
                + " (on the module path the module is brelo.tablet; on the class path ALL-UNNAMED), or add"
                + " \"Enable-Native-Access: ALL-UNNAMED\" to the manifest of an executable jar. The JVM said: "
                + denied.getMessage(), denied);
        return explained;
    }

    static Digests readDigests(Host host, Attempts attempts) {
        URL list = host.resource(DIGESTS);
        if (list == null) {
            return null;
        }
        String version = "unversioned";
        Map<String, Map<String, String>> platforms = new LinkedHashMap<>();
        try (InputStream in = list.openStream()) {
            for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\n")) {
                if (line.startsWith("# version ")) {
                    version = line.substring("# version ".length()).trim();
                }
                Matcher entry = DIGEST_LINE.matcher(line);
                if (entry.matches()) {
                    platforms.computeIfAbsent(entry.group(2), folder -> new LinkedHashMap<>())
                            .put(entry.group(3), entry.group(1));
                }
            }
        } catch (IOException unreadable) {
            attempts.note("The jar's " + DIGESTS + " could not be read: " + unreadable.getMessage() + ".");
            return null;
        }
        attempts.held = platforms.keySet();
        return new Digests(version.replaceAll("[^A-Za-z0-9._+]", "_"), platforms);
    }

    static String digestOf(Path file) throws IOException {
        MessageDigest sha256 = newSha256();
        try (InputStream in = Files.newInputStream(file)) {
            byte[] chunk = new byte[64 * 1024];
            for (int read = in.read(chunk); read >= 0; read = in.read(chunk)) {
                sha256.update(chunk, 0, read);
            }
        }
        return HexFormat.of().formatHex(sha256.digest());
    }

    private static String sha256(byte[] bytes) {
        return HexFormat.of().formatHex(newSha256().digest(bytes));
    }

    private static MessageDigest newSha256() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException everyJvmHasIt) {
            throw new IllegalStateException(everyJvmHasIt);
        }
    }

    private static String describe(Exception failure) {
        Throwable cause = failure instanceof UncheckedIOException ? failure.getCause() : failure;
        if (cause instanceof FileSystemException fileSystem && fileSystem.getReason() == null) {
            return cause.getClass().getSimpleName() + ": " + fileSystem.getFile();
        }
        return cause.getClass().getSimpleName() + ": " + cause.getMessage();
    }

    /** What was tried, in order, with each cause, and the hints that apply. */
    static final class Attempts {
        final String osName;
        final String osArch;
        Set<String> held = Set.of();
        private final List<String> tried = new ArrayList<>();
        private final List<String> notes = new ArrayList<>();
        private final List<String> hints = new ArrayList<>();

        Attempts(Host host) {
            this.osName = String.valueOf(host.property("os.name"));
            this.osArch = String.valueOf(host.property("os.arch"));
        }

        void failed(String place, String cause) {
            tried.add(place + ": " + cause);
        }

        /** A cached copy that was replaced, never loaded; said only if loading fails after. */
        void replaced(Path copy, String why) {
            notes.add("Replaced " + copy + " (" + why + ").");
        }

        void note(String note) {
            notes.add(note);
        }

        void hintCacheFolder() {
            addHint("The cache folder must be the user's own, writable, and on a file system that"
                    + " allows running programs (not mounted noexec). Choose another with -D"
                    + CACHE_DIR_PROPERTY + "=<folder>, or name the library itself with -D"
                    + LIBRARY_PATH_PROPERTY + "=<file or folder>.");
        }

        void hintFor(Path file, UnsatisfiedLinkError notLoaded) {
            String wrongWidth = LibraryFile.wrongWidth(file, osArch);
            String message = String.valueOf(notLoaded.getMessage());
            if (wrongWidth != null) {
                addHint(wrongWidth);
            } else if (file.getFileName().toString().endsWith(".dll")) {
                addHint("scribix.dll needs the Wintab driver WINTAB32.dll, which the tablet's driver"
                        + " installs (a 64-bit JVM needs the driver's 64-bit WINTAB32.dll), and a JVM of"
                        + " its own width: the 32-bit DLL a 32-bit JVM (os.arch x86), the 64-bit DLL a"
                        + " 64-bit JVM (amd64).");
            }
            if (message.contains("failed to map segment") || message.contains("Operation not permitted")) {
                addHint("The folder may be on a file system mounted noexec, from which no library can be"
                        + " loaded. Choose another with -D" + CACHE_DIR_PROPERTY + "=<folder>.");
            }
        }

        private void addHint(String hint) {
            if (!hints.contains(hint)) {
                hints.add(hint);
            }
        }

        UnsatisfiedLinkError error(Throwable cause) {
            StringJoiner message = new StringJoiner(System.lineSeparator());
            message.add("Could not load the Scribix native library (os.name=" + osName + ", os.arch=" + osArch
                    + "; this jar holds natives for " + (held.isEmpty() ? "no platform" : String.join(", ", held))
                    + ").");
            notes.forEach(message::add);
            for (int i = 0; i < tried.size(); i++) {
                message.add("  " + (i + 1) + ". " + tried.get(i));
            }
            hints.forEach(message::add);
            UnsatisfiedLinkError error = new UnsatisfiedLinkError(message.toString());
            if (cause != null) {
                error.initCause(cause);
            }
            return error;
        }
    }
}
