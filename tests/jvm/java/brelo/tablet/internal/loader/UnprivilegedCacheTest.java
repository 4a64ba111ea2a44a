package brelo.tablet.internal.loader;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import brelo.tablet.BuiltFiles;
import brelo.tablet.ChildProcess;
import brelo.tablet.JvmProcess;
import brelo.tablet.TestAccess;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The cache as a user without a passwd entry has it: child JVMs run as uid 4242 through
 * setpriv, as in a container started with an arbitrary user id, where the JDK sets
 * user.name and user.home to "?". Such a user cannot ignore permission bits, so folders it
 * may not write are real here too. The tests run as root; without setpriv they are skipped.
 */
class UnprivilegedCacheTest {
    private static final int UID = 4242;
    private static final Path SETPRIV = Paths.get("/usr/bin/setpriv");

    @TempDir Path folder;
    /** What the child can read: the jar, and a java.library.path with nothing in it. */
    private Path jar;
    private Path noLibraries;
    /** The child's working folder and its java.io.tmpdir, both its own. */
    private Path work;
    private Path temporary;

    @BeforeEach
    void aWorldTheChildCanUse() throws IOException {
        assumeTrue(Files.isExecutable(SETPRIV), SETPRIV + " (util-linux) is missing: these tests run a JVM as uid "
                + UID + " through it");
        Path probe = Files.createFile(folder.resolve("who-runs-the-tests"));
        assumeTrue(Files.getAttribute(probe, "unix:uid").equals(0), "these tests switch to uid " + UID
                + ", which needs root");
        Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("rwx--x--x"));
        Path jars = Files.createDirectory(folder.resolve("jars"));
        Files.setPosixFilePermissions(jars, PosixFilePermissions.fromString("rwxr-xr-x"));
        jar = Files.copy(BuiltFiles.SIMULATED_JAR, jars.resolve("scribix-simulated.jar"));
        Files.setPosixFilePermissions(jar, PosixFilePermissions.fromString("rw-r--r--"));
        noLibraries = Files.createDirectory(jars.resolve("no-libraries"));
        Files.setPosixFilePermissions(noLibraries, PosixFilePermissions.fromString("rwxr-xr-x"));
        work = ownedByTheChild(folder.resolve("work"), 0700);
        temporary = ownedByTheChild(folder.resolve("tmp"), 01777);
    }

    private static Path ownedByTheChild(Path path, int mode) throws IOException {
        Files.createDirectory(path);
        Files.setAttribute(path, "unix:uid", UID);
        Files.setAttribute(path, "unix:gid", UID);
        Files.setAttribute(path, "unix:mode", mode);
        return path;
    }

    private static Path ownedByRoot(Path path, String permissions) throws IOException {
        Files.createDirectory(path);
        Files.setPosixFilePermissions(path, PosixFilePermissions.fromString(permissions));
        return path;
    }

    /** The probe from scribix-simulated.jar on the simulated driver, as uid 4242 or as root itself. */
    private NativeLoaderTest.Run probe(boolean asTheUnprivilegedUser, String... options) throws Exception {
        List<String> command = new ArrayList<>();
        if (asTheUnprivilegedUser) {
            command.addAll(List.of(SETPRIV.toString(), "--reuid", String.valueOf(UID), "--regid", String.valueOf(UID),
                    "--clear-groups"));
        }
        // No hsperfdata folder in /tmp under a user name of "?".
        command.addAll(List.of(JvmProcess.JAVA, "-XX:-UsePerfData", "-Djava.io.tmpdir=" + temporary,
                "-Djava.library.path=" + noLibraries,
                "-D" + NativeLoader.DRIVER_PROPERTY + "=" + NativeLoader.SIMULATED));
        command.addAll(List.of(options));
        command.addAll(List.of("-jar", jar.toString(), "--seconds", "0"));
        ProcessBuilder builder = new ProcessBuilder(command).directory(work.toFile()).redirectErrorStream(true);
        for (String variable : List.of("LD_LIBRARY_PATH", "SCRIBIX_SESSION", "XDG_CACHE_HOME")) {
            builder.environment().remove(variable);
        }
        return NativeLoaderTest.finish(ChildProcess.start(builder));
    }

    @Test
    void withoutAPasswdEntryTheDefaultCacheIsAFolderOfItsOwnInTheTemporaryFolder() throws Exception {
        NativeLoaderTest.Run run = probe(true);
        assertTrue(run.probed(), run.output());
        assertEquals(List.of(), NativeLoaderTest.namesIn(work), "nothing in the working folder (a relative \"?\" home)");
        Path root = temporary.resolve("scribix-" + UID);
        assertEquals(UID, Files.getAttribute(root, "unix:uid"));
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(root)));
        List<String> versions = NativeLoaderTest.namesIn(root);
        assertEquals(1, versions.size(), versions.toString());
        assertTrue(versions.get(0).matches("0\\.1\\.0-linux-x86-64-simulated-[0-9a-f]{12}"), versions.toString());
        assertEquals(List.of(".lock", "libscribix-user32.so", "libscribix-wintab32.so", "libscribix.so"),
                NativeLoaderTest.namesIn(root.resolve(versions.get(0))));
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "uid 4242 without a passwd entry, true, ''",
        "root told -Duser.name=nobody, false, -Duser.name=nobody",
    })
    void theCacheIsCheckedAgainstTheUserTheProcessRunsAsWhateverUserNameSays(
            String name, boolean asTheUnprivilegedUser, String option) throws Exception {
        Path cache = work.resolve("cache");
        List<String> options = new ArrayList<>(List.of("-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache));
        if (!option.isEmpty()) {
            options.add(option);
        }
        NativeLoaderTest.Run run = probe(asTheUnprivilegedUser, options.toArray(String[]::new));
        assertTrue(run.probed(), run.output());
        assertEquals(asTheUnprivilegedUser ? UID : 0, Files.getAttribute(cache, "unix:uid"));
    }

    /**
     * A cache folder the user cannot use, and what the error must say: its cause, and the
     * hint that names it (never the hint of another cause, and never a cause of "null").
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "root's folder, which it cannot write | roots | roots | roots cannot be written by this process"
                + " (it belongs to root, mode rwxr-xr-x) | must be a folder this process can write",
        "a folder to make in root's | roots/cache | roots | cannot be made: AccessDeniedException: {cache}"
                + " | must be a folder this process can write",
        "root's folder that anyone can write | shared | shared | shared belongs to root, not to 4242, the user"
                + " this process runs as | belongs to another user",
        "its own folder, writable by its group | own | - | own can be written by other users (rwxrwx---)"
                + " | chmod go-w",
        "its own folder in root's folder that anyone can write | shared/cache | shared | shared can be written by"
                + " any user and is not sticky (rwxrwxrwx) | chmod +t",
    })
    void aCacheFolderItCannotUseIsRefusedWithItsCause(
            String name, String cacheName, String rootsFolder, String cause, String hint) throws Exception {
        Path cache = work.resolve(cacheName);
        if (rootsFolder.equals("-")) {
            ownedByTheChild(cache, 0770);
        } else {
            ownedByRoot(work.resolve(rootsFolder), rootsFolder.equals("shared") ? "rwxrwxrwx" : "rwxr-xr-x");
        }
        NativeLoaderTest.Run run = probe(true, "-D" + NativeLoader.CACHE_DIR_PROPERTY + "=" + cache);
        assertEquals(TestAccess.PROBE_NO_LIBRARY, run.status(), run.output());
        assertTrue(run.output().contains("1. the cache folder " + cache + ": "), run.output());
        assertTrue(run.output().contains(cause.replace("{cache}", cache.toString())), run.output());
        assertTrue(run.output().contains(hint), run.output());
        assertFalse(run.output().contains("null"), run.output());
        assertFalse(run.output().contains("noexec"), "the hint of another cause: " + run.output());
        if (Files.isDirectory(cache)) {
            assertEquals(List.of(), NativeLoaderTest.namesIn(cache), "nothing was extracted");
        }
    }
}
