package brelo.tablet;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.net.MalformedURLException;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Collectors;
import java.util.zip.ZipFile;

/**
 * The loader's surroundings as a test chooses them, for running it in this JVM: the
 * properties and environment it reads, and the jar whose native files it finds. Nothing is
 * loaded: each load is recorded with whether the cache folder's lock was held at the time.
 */
final class TestHost implements NativeLoader.Host {
    /** One call of {@code System.load}: the file, and whether this process held the lock beside it. */
    record Load(Path file, boolean lockHeld) {}

    final Map<String, String> properties = new HashMap<>();
    final Map<String, String> environment = new HashMap<>();
    final List<Load> loads = new ArrayList<>();
    private final Path jar;

    TestHost(Path jar, String osName, String osArch) {
        this.jar = jar;
        properties.put("os.name", osName);
        properties.put("os.arch", osArch);
    }

    Path jar() {
        return jar;
    }

    @Override
    public String property(String name) {
        return properties.get(name);
    }

    @Override
    public String environment(String name) {
        return environment.get(name);
    }

    @Override
    public URL resource(String name) {
        try (ZipFile zip = new ZipFile(jar.toFile())) {
            return zip.getEntry(name.substring(1)) == null ? null : new URL("jar:" + jar.toUri() + "!" + name);
        } catch (MalformedURLException e) {
            throw new IllegalArgumentException(name, e);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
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
