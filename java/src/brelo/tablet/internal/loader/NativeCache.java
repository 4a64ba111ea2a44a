package brelo.tablet.internal.loader;

import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.DigestInputStream;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.HashSet;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * The per-user cache of the jar's native files: where it is, the checks that keep another
 * user's files out of it, the lock that lets JVMs share it, and the extraction and
 * verification of each file. Each platform folder of each version has a folder of its own
 * there, and no JVM ever removes one (see the {@link brelo.tablet.Scribix} class documentation).
 */
final class NativeCache {
    private static final long LOCK_WAIT_MILLIS = 60_000;
    private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
    private static final String LOCK_FILE = ".lock";
    private static final String CHOOSE = "choose another with -D" + NativeLoader.CACHE_DIR_PROPERTY
            + "=<folder>, or name the library itself with -D" + NativeLoader.LIBRARY_PATH_PROPERTY
            + "=<file or folder>.";
    private static final String NOT_WRITABLE = "The cache folder must be a folder this process can write: " + CHOOSE;
    private static final String OTHER_OWNER = "A cache folder or file that belongs to another user is refused,"
            + " since that user could swap the library in it: " + CHOOSE;
    private static final String SYMBOLIC_LINK = "A folder of extracted files that is a symbolic link is refused,"
            + " since whoever can change the link could swap the library: remove the link (the files are"
            + " extracted again), or " + CHOOSE;
    private static final String UNUSABLE = "The cache folder could not be used: " + CHOOSE;
    private static final String LOCK_HELD = "Another process kept the cache folder locked: if it hangs, end it,"
            + " or " + CHOOSE;
    private static final String DAMAGED = "The jar does not hold the native files that its " + JarNatives.LIST
            + " lists, so it was damaged or changed after it was built, and none of them was loaded. Get a fresh"
            + " copy of the jar.";
    /** S_IWOTH and S_ISVTX of a {@code unix:mode}. */
    private static final int OTHERS_WRITE = 0002;
    private static final int STICKY = 01000;

    private NativeCache() {}

    /** The folder of one platform's files, extracted and verified, its lock held until closed. */
    static final class Extracted implements AutoCloseable {
        private final Path folder;
        private final FileChannel lockFile;

        private Extracted(Path folder, FileChannel lockFile) {
            this.folder = folder;
            this.lockFile = lockFile;
        }

        Path file(String name) {
            return folder.resolve(name);
        }

        /** Releases the lock: closing its channel ends it. */
        @Override
        public void close() {
            try {
                lockFile.close();
            } catch (IOException alreadyReleased) {
                // The lock goes with the channel however the close ends.
            }
        }
    }

    /** A folder the cache will not use, with the hint that says what to do about it. */
    private static final class Refused extends IOException {
        private static final long serialVersionUID = 1L;
        final String hint;

        Refused(String why, String hint) {
            super(why);
            this.hint = hint;
        }
    }

    /**
     * Makes the cache folder of the jar's platform folder {@code jarFolder} hold its files,
     * each checked against its digest, and returns it locked: the caller loads from it and
     * then closes it. One JVM at a time extracts and loads; the others wait for the lock (at
     * most a minute) and then find the files in place. The lock goes when its holder ends,
     * however it ends. Throws the report's error when the cache cannot be used.
     */
    static Extracted extract(NativeLoader.Host host, JarNatives natives, String jarFolder, LoadReport report) {
        Map<String, String> files = natives.folders().get(jarFolder);
        Path root = null;
        try {
            root = root(host);
            boolean posix = !Platform.isWindows(host.property("os.name"))
                    && root.getFileSystem().supportedFileAttributeViews().contains("posix");
            makeFolder(root, posix);
            // Who this process is to the file system: the user name in user.name may be "?"
            // (no passwd entry) or set on the command line, so it is no guide.
            UserPrincipal me = posix ? ownerOfNewFile(root) : null;
            refuseUnsafe(root, me);
            if (posix) {
                refuseOpenFoldersAbove(root);
            }
            Path folder = root.resolve(natives.version() + "-" + jarFolder + "-" + setDigest(files));
            if (Files.isSymbolicLink(folder)) {
                throw new Refused(folder + " is a symbolic link", SYMBOLIC_LINK);
            }
            makeFolder(folder, posix);
            refuseUnsafe(folder, me);
            FileChannel lockFile = FileChannel.open(folder.resolve(LOCK_FILE),
                    StandardOpenOption.CREATE, StandardOpenOption.WRITE);
            try {
                waitForLock(lockFile);
                for (Map.Entry<String, String> file : files.entrySet()) {
                    extractFile(natives, jarFolder, folder, file.getKey(), file.getValue(), me, report);
                }
                return new Extracted(folder, lockFile);
            } catch (IOException | RuntimeException notExtracted) {
                lockFile.close();
                throw notExtracted;
            }
        } catch (UncheckedIOException failure) {
            throw unusable(root, failure.getCause(), report);
        } catch (IOException failure) {
            throw unusable(root, failure, report);
        }
    }

    /** The error for a cache that cannot be used: the cause, and the hint that names it. */
    private static UnsatisfiedLinkError unusable(Path root, IOException failure, LoadReport report) {
        report.failed("the cache folder" + (root == null ? "" : " " + root),
                failure instanceof Refused ? failure.getMessage() : LoadReport.describe(failure));
        if (failure instanceof Refused refused) {
            report.hint(refused.hint);
        } else if (failure instanceof AccessDeniedException || failure instanceof FileSystemException fileSystem
                && "Read-only file system".equals(fileSystem.getReason())) {
            report.hint(NOT_WRITABLE);
        } else {
            report.hint(UNUSABLE);
        }
        return report.error(null);
    }

    /**
     * The cache root, in the order the {@link brelo.tablet.Scribix} class documentation gives, made
     * absolute against the host's {@code user.dir}. A relative path counts as none but in
     * {@code scribix.cache.dir}: the JDK sets {@code user.home} to {@code "?"} for a user
     * without a passwd entry, which would put the cache in the working folder.
     */
    static Path root(NativeLoader.Host host) throws IOException {
        String workingFolder = host.property("user.dir");
        Path root = place(host);
        return workingFolder == null ? root.toAbsolutePath() : Paths.get(workingFolder).resolve(root);
    }

    /** The root as the properties and the environment name it, maybe relative. */
    private static Path place(NativeLoader.Host host) throws IOException {
        String chosen = host.property(NativeLoader.CACHE_DIR_PROPERTY);
        if (chosen != null && !chosen.isEmpty()) {
            try {
                return Paths.get(chosen);
            } catch (InvalidPathException notAPath) {
                throw new Refused(NativeLoader.CACHE_DIR_PROPERTY + "=" + chosen + " is not a path: "
                        + notAPath.getReason(), UNUSABLE);
            }
        }
        Path home = absolute(host.property("user.home"));
        if (Platform.isWindows(host.property("os.name"))) {
            Path local = absolute(host.environment("LOCALAPPDATA"));
            Path base = local != null ? local : home == null ? null : home.resolve("AppData").resolve("Local");
            return base != null ? base.resolve("Scribix") : temporaryRoot(host);
        }
        // The XDG base directory rules ignore a relative XDG_CACHE_HOME too.
        Path xdg = absolute(host.environment("XDG_CACHE_HOME"));
        Path base = xdg != null ? xdg : home == null ? null : home.resolve(".cache");
        return base != null ? base.resolve("scribix") : temporaryRoot(host);
    }

    private static Path absolute(String path) {
        try {
            return path == null || !Paths.get(path).isAbsolute() ? null : Paths.get(path);
        } catch (InvalidPathException notAPath) {
            return null;
        }
    }

    /**
     * {@code java.io.tmpdir/scribix-<user>}, named for the owner of a file this process
     * makes there. It is made and checked like any cache root: a folder of that name that
     * another user made first is refused, not shared.
     */
    private static Path temporaryRoot(NativeLoader.Host host) throws IOException {
        Path temporary = absolute(host.property("java.io.tmpdir"));
        if (temporary == null) {
            throw new Refused("no folder for it: user.home (" + host.property("user.home") + ") and java.io.tmpdir ("
                    + host.property("java.io.tmpdir") + ") name none", NOT_WRITABLE);
        }
        String user;
        try {
            user = ownerOfNewFile(temporary).getName();
        } catch (UnsupportedOperationException noOwners) {
            user = String.valueOf(host.property("user.name"));
        }
        return temporary.resolve("scribix-" + user.replaceAll("[^A-Za-z0-9._-]", "_"));
    }

    /** Makes {@code folder} and any folder above it that is missing, the user's own on POSIX (0700). */
    private static void makeFolder(Path folder, boolean posix) throws IOException {
        if (Files.isDirectory(folder)) {
            return;
        }
        FileAttribute<?>[] ownerOnly = posix
                ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(OWNER_ONLY)}
                : new FileAttribute<?>[0];
        try {
            Files.createDirectories(folder, ownerOnly);
        } catch (IOException notMade) {
            throw new Refused(folder + " cannot be made: " + LoadReport.describe(notMade), NOT_WRITABLE);
        }
    }

    /** The owner of a file this process has just made in {@code folder}: this process's user. */
    private static UserPrincipal ownerOfNewFile(Path folder) throws IOException {
        Path probe;
        try {
            probe = Files.createTempFile(folder, ".owner-", ".tmp");
        } catch (AccessDeniedException notWritable) {
            String whose = "";
            try {
                PosixFileAttributes attributes = Files.readAttributes(folder, PosixFileAttributes.class);
                whose = " (it belongs to " + attributes.owner().getName() + ", mode "
                        + PosixFilePermissions.toString(attributes.permissions()) + ")";
            } catch (IOException | UnsupportedOperationException unknown) {
                // Said without the owner, then.
            }
            throw new Refused(folder + " cannot be written by this process" + whose, NOT_WRITABLE);
        }
        try {
            return Files.getOwner(probe, LinkOption.NOFOLLOW_LINKS);
        } finally {
            Files.deleteIfExists(probe);
        }
    }

    /**
     * Refuses a folder that another user could change: a library loaded from there could have
     * been planted or swapped by someone else. {@code me} is null where the file system has
     * no POSIX owners and modes (Windows gives each user's local application data folder to
     * that user alone), and then nothing is refused.
     */
    private static void refuseUnsafe(Path folder, UserPrincipal me) throws IOException {
        Refused unsafe = me == null ? null : whyUnsafe(folder, me);
        if (unsafe != null) {
            throw unsafe;
        }
    }

    /**
     * Why another user could change {@code path}, or {@code null}: it (or a symbolic link
     * that {@code path} is) belongs to another user, or its group or others may write it.
     */
    private static Refused whyUnsafe(Path path, UserPrincipal me) throws IOException {
        String notMine = ", not to " + me.getName() + ", the user this process runs as";
        PosixFileAttributes link = Files.readAttributes(path, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        if (link.isSymbolicLink() && !link.owner().equals(me)) {
            return new Refused(path + " is a symbolic link that belongs to " + link.owner().getName() + notMine,
                    OTHER_OWNER);
        }
        PosixFileAttributes attributes = Files.readAttributes(path, PosixFileAttributes.class);
        if (!attributes.owner().equals(me)) {
            return new Refused(path + " belongs to " + attributes.owner().getName() + notMine, OTHER_OWNER);
        }
        Set<PosixFilePermission> permissions = attributes.permissions();
        if (permissions.contains(PosixFilePermission.GROUP_WRITE)
                || permissions.contains(PosixFilePermission.OTHERS_WRITE)) {
            return new Refused(path + " can be written by other users (" + PosixFilePermissions.toString(permissions)
                    + ")", "A cache folder that other users can write is refused, since they could swap the library"
                    + " in it: take their write permission away (chmod go-w " + path + "), or " + CHOOSE);
        }
        return null;
    }

    /**
     * Refuses a root inside a folder that any user can write and that is not sticky: another
     * user could move the root away and put a folder of their own in its place between the
     * checks and {@code System.load}. In a sticky folder (/tmp, 1777) only an entry's owner
     * may move it. Every folder up to / counts, on the path as named and on the one its
     * links lead to, since a link on the way can be swapped as well.
     */
    private static void refuseOpenFoldersAbove(Path root) throws IOException {
        Set<Path> checked = new HashSet<>();
        for (Path path : List.of(root, root.toRealPath())) {
            for (Path above = path.getParent(); above != null; above = above.getParent()) {
                if (!checked.add(above)) {
                    continue;
                }
                int mode = (Integer) Files.getAttribute(above, "unix:mode");
                if ((mode & OTHERS_WRITE) != 0 && (mode & STICKY) == 0) {
                    throw new Refused(above + " can be written by any user and is not sticky ("
                            + PosixFilePermissions.toString(Files.getPosixFilePermissions(above)) + ")",
                            "A cache folder inside a folder that any user can write is refused unless that folder"
                            + " is sticky, as /tmp is, since another user could put a folder of their own in the"
                            + " cache folder's place: make it sticky (chmod +t " + above + "), take their write"
                            + " permission away (chmod o-w " + above + "), or " + CHOOSE);
                }
            }
        }
    }

    /** The first 12 hex digits of the SHA-256 of a platform's list of files: its file set. */
    private static String setDigest(Map<String, String> files) {
        StringBuilder list = new StringBuilder();
        files.forEach((name, digest) -> list.append(digest).append("  ").append(name).append('\n'));
        return HexFormat.of().formatHex(sha256().digest(list.toString().getBytes(StandardCharsets.UTF_8)))
                .substring(0, 12);
    }

    /** Waits, bounded, for the folder's lock: another JVM may be extracting the same files. */
    private static FileLock waitForLock(FileChannel lockFile) throws IOException {
        long deadline = System.nanoTime() + LOCK_WAIT_MILLIS * 1_000_000;
        for (;;) {
            FileLock lock;
            try {
                lock = lockFile.tryLock();
            } catch (OverlappingFileLockException heldInThisJvm) {
                // File locks belong to the JVM, not the channel: another class loader's copy of
                // this class holds it. Waited for like any other holder.
                lock = null;
            }
            if (lock != null) {
                return lock;
            }
            if (System.nanoTime() > deadline) {
                throw new Refused("another process, or class loader of this JVM, held its lock for over "
                        + LOCK_WAIT_MILLIS / 1000 + " s", LOCK_HELD);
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
     * Makes {@code folder/name} the jar's file. A copy in place that matches its digest, and
     * that no other user could have changed, stays; any other (missing, tampered, truncated,
     * another user's, writable by others) is replaced by one written under a temporary name
     * and moved into place in one step, so no process ever sees half a file. The copy is
     * hashed as it is written, and the folder is this user's alone, so every file in place
     * after this has been checked against its digest.
     */
    private static void extractFile(JarNatives natives, String jarFolder, Path folder, String name,
            String digest, UserPrincipal me, LoadReport report) throws IOException {
        Path target = folder.resolve(name);
        if (Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
            Refused unsafe = me == null ? null : whyUnsafe(target, me);
            if (unsafe == null && digest.equals(digestOf(target))) {
                return;
            }
            report.replaced(target, unsafe == null ? "it did not match its digest in the jar" : unsafe.getMessage());
        }
        Path temporary = Files.createTempFile(folder, "." + name + "-", ".tmp");
        try {
            String written;
            try (DigestInputStream in = new DigestInputStream(openInJar(natives, jarFolder, name), sha256());
                    OutputStream out = Files.newOutputStream(temporary)) {
                in.transferTo(out);
                written = HexFormat.of().formatHex(in.getMessageDigest().digest());
            }
            if (!written.equals(digest)) {
                throw new Refused("the jar's " + jarFolder + "/" + name + " does not match its listed digest",
                        DAMAGED);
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

    /** The jar's copy of a file: the one beside the list that names it. */
    private static InputStream openInJar(JarNatives natives, String jarFolder, String name) throws IOException {
        try {
            return natives.file(jarFolder, name).openStream();
        } catch (FileNotFoundException | NoSuchFileException missing) {
            throw new Refused("the jar lists " + jarFolder + "/" + name + " but does not hold it", DAMAGED);
        }
    }

    static String digestOf(Path file) throws IOException {
        try (DigestInputStream in = new DigestInputStream(Files.newInputStream(file), sha256())) {
            in.transferTo(OutputStream.nullOutputStream());
            return HexFormat.of().formatHex(in.getMessageDigest().digest());
        }
    }

    private static MessageDigest sha256() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException everyJvmHasIt) {
            throw new IllegalStateException(everyJvmHasIt);
        }
    }
}
