package brelo.tablet.internal.loader;

import static org.junit.jupiter.api.Assumptions.assumeTrue;

import brelo.tablet.BuiltFiles;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Collectors;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

/**
 * The loader's surroundings as a test chooses them, for running it in this JVM: the
 * properties and environment it reads, its working folder (user.dir, the test's own), and
 * the jars of its class path. Nothing is loaded: each load is recorded with whether the
 * cache folder's lock was held at the time.
 */
final class TestHost implements NativeLoader.Host {
    /** One call of {@code System.load}: the file, and whether this process held the lock beside it. */
    record Load(Path file, boolean lockHeld) {}

    final Map<String, String> properties = new HashMap<>();
    final Map<String, String> environment = new HashMap<>();
    final List<Load> loads = new ArrayList<>();
    private final List<Path> classPath;

    /** A JVM of this platform with these jars on its class path, working in {@code workingFolder}. */
    TestHost(Path workingFolder, String osName, String osArch, Path... classPath) {
        this.classPath = List.of(classPath);
        properties.put("user.dir", workingFolder.toString());
        properties.put("os.name", osName);
        properties.put("os.arch", osArch);
    }

    /** The first jar of the class path. */
    Path jar() {
        return classPath.get(0);
    }

    @Override
    public String property(String name) {
        return properties.get(name);
    }

    @Override
    public String environment(String name) {
        return environment.get(name);
    }

    /** As a class loader answers: each jar of the class path that holds {@code name}, in order. */
    @Override
    public List<URL> resources(String name) throws IOException {
        List<URL> found = new ArrayList<>();
        for (Path jar : classPath) {
            try (ZipFile zip = new ZipFile(jar.toFile())) {
                if (zip.getEntry(name.substring(1)) != null) {
                    found.add(new URL("jar:" + jar.toUri() + "!" + name));
                }
            }
        }
        return found;
    }

    @Override
    public void load(String absolutePath) {
        Path file = Paths.get(absolutePath);
        loads.add(new Load(file, lockedByThisProcess(file.resolveSibling(".lock"))));
    }

    @Override
    public void loadLibrary(String name) {
        throw new UnsatisfiedLinkError("no " + name + " in java.library.path: " + property("java.library.path"));
    }

    @Override
    public String mapLibraryName(String name) {
        return property("os.name").toLowerCase(Locale.ROOT).startsWith("windows") ? name + ".dll" : "lib" + name + ".so";
    }

    /** The files the test says are mapped into the process: none unless it says so. */
    @Override
    public List<Path> mappedFiles() {
        return List.of();
    }

    /** The SHA-256 that {@code jar} lists for each file of one platform folder. */
    static Map<String, String> listedDigests(Path jar, String platform) throws IOException {
        try (ZipFile zip = new ZipFile(jar.toFile());
                InputStream in = zip.getInputStream(zip.getEntry("brelo/tablet/native/files.sha256"))) {
            return new String(in.readAllBytes(), StandardCharsets.UTF_8).lines()
                    .filter(line -> line.contains("  " + platform + "/"))
                    .collect(Collectors.toMap(line -> line.substring(line.indexOf('/') + 1),
                            line -> line.substring(0, 64), (a, b) -> a, TreeMap::new));
        }
    }

    /** The platform folders that {@code jar} lists, in its list's order, as the load error names them. */
    static String listedFolders(Path jar) throws IOException {
        try (ZipFile zip = new ZipFile(jar.toFile());
                InputStream in = zip.getInputStream(zip.getEntry("brelo/tablet/native/files.sha256"))) {
            return new String(in.readAllBytes(), StandardCharsets.UTF_8).lines()
                    .filter(line -> !line.startsWith("#"))
                    .map(line -> line.substring(66, line.indexOf('/')))
                    .distinct()
                    .collect(Collectors.joining(", "));
        }
    }

    /** What a copy of a jar holds in place of an entry: other bytes, or null to leave it out. */
    interface Edit {
        byte[] apply(String name, byte[] content);
    }

    /** A copy of {@code jar} at {@code copy}, each entry as {@code edit} makes it. */
    static Path copyOf(Path jar, Path copy, Edit edit) throws IOException {
        try (ZipFile zip = new ZipFile(jar.toFile());
                ZipOutputStream out = new ZipOutputStream(Files.newOutputStream(copy))) {
            for (ZipEntry entry : Collections.list(zip.entries())) {
                byte[] content;
                try (InputStream in = zip.getInputStream(entry)) {
                    content = edit.apply(entry.getName(), in.readAllBytes());
                }
                if (content != null) {
                    out.putNextEntry(new ZipEntry(entry.getName()));
                    out.write(content);
                    out.closeEntry();
                }
            }
        }
        return copy;
    }

    /** The built DLL of a Windows folder was made (a build without mingw-w64 has none), or the case is skipped. */
    static void assumeBuilt(String folder) {
        if (folder.equals("win32-x86")) {
            assumeTrue(BuiltFiles.made(BuiltFiles.WIN32_DLL), "no win32 build was made");
        } else if (folder.equals("win32-x86-64")) {
            assumeTrue(BuiltFiles.made(BuiltFiles.WIN64_DLL), "no win64 build was made");
        }
    }

    static String sha256(Path file) throws IOException, NoSuchAlgorithmException {
        return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(Files.readAllBytes(file)));
    }

    /**
     * Whether this process holds a lock on {@code file}, as /proc/locks tells: asking
     * through a channel of our own would not do, since closing it would drop the lock the
     * loader holds on the same file.
     */
    static boolean lockedByThisProcess(Path file) {
        try {
            if (!Files.exists(file)) {
                return false;
            }
            String inode = ":" + Files.getAttribute(file, "unix:ino");
            String pid = String.valueOf(ProcessHandle.current().pid());
            // "1: POSIX  ADVISORY  WRITE 525 fe:00:10954231 0 EOF": kind, pid, device:inode.
            return Files.readAllLines(Paths.get("/proc/locks")).stream()
                    .map(line -> line.trim().split("\\s+"))
                    .anyMatch(fields -> fields.length >= 6 && fields[1].equals("POSIX") && fields[4].equals(pid)
                            && fields[5].endsWith(inode));
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }
}
