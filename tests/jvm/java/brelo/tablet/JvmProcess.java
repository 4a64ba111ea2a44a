package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertFalse;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.net.URISyntaxException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/**
 * A child JVM with -Xcheck:jni, on the class path of scribix.jar and the tests, for what
 * only a fresh process shows: loading the library, exit statuses, shutdown. Every child of
 * these tests is started through {@link ChildProcess}, so every wait on one is bounded.
 */
public final class JvmProcess {
    /** The java launcher of the JVM that runs the tests. */
    public static final String JAVA = Paths.get(System.getProperty("java.home"), "bin", "java").toString();
    /** Where the test JVM found libscribix.so and the simulated driver. */
    public static final Path LIBRARY_DIR = Paths.get(System.getProperty("java.library.path"));

    private JvmProcess() {}

    public static Path jarOf(Class<?> type) {
        try {
            return Paths.get(type.getProtectionDomain().getCodeSource().getLocation().toURI());
        } catch (URISyntaxException e) {
            throw new IllegalStateException(e);
        }
    }

    /**
     * Copies into {@code classes} what a program needs of scribix.jar to load the native
     * library and call it: the classes of brelo.tablet and its internal packages but the
     * exception class, which some tests leave out on purpose.
     */
    public static void copyScribixClasses(Path classes) throws IOException {
        try (JarFile jar = new JarFile(jarOf(Scribix.class).toFile())) {
            for (JarEntry entry : java.util.Collections.list(jar.entries())) {
                String name = entry.getName();
                if (name.matches("brelo/tablet/.+\\.class") && !name.equals("brelo/tablet/ScribixException.class")) {
                    Path target = classes.resolve(name);
                    Files.createDirectories(target.getParent());
                    try (InputStream in = jar.getInputStream(entry)) {
                        Files.copy(in, target, StandardCopyOption.REPLACE_EXISTING);
                    }
                }
            }
        }
    }

    /**
     * {@code java -Xcheck:jni -Djava.library.path=<libraryPath> <arguments>} with the
     * streams merged and no LD_LIBRARY_PATH, for the caller to adjust and start.
     */
    public static ProcessBuilder command(String libraryPath, List<String> arguments) {
        List<String> command = new ArrayList<>(List.of(JAVA, "-Xcheck:jni", "-Djava.library.path=" + libraryPath));
        command.addAll(arguments);
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().remove("LD_LIBRARY_PATH");
        return builder;
    }

    public static ChildProcess start(String libraryPath, List<String> arguments) throws IOException {
        return ChildProcess.start(command(libraryPath, arguments));
    }

    /** Runs {@code mainClass} on the class path of scribix.jar and the tests. */
    public static ChildProcess.Finished runMain(String libraryPath, Class<?> mainClass, String... arguments)
            throws Exception {
        List<String> command = new ArrayList<>(List.of("-cp",
                jarOf(Scribix.class) + File.pathSeparator + jarOf(JvmProcess.class), mainClass.getName()));
        command.addAll(List.of(arguments));
        try (ChildProcess child = start(libraryPath, command)) {
            return finish(child);
        }
    }

    /** Runs {@code java -jar scribix.jar arguments}. */
    public static ChildProcess.Finished runJar(String libraryPath, String... arguments) throws Exception {
        List<String> command = new ArrayList<>(List.of("-jar", jarOf(Scribix.class).toString()));
        command.addAll(List.of(arguments));
        try (ChildProcess child = start(libraryPath, command)) {
            return finish(child);
        }
    }

    /** Waits, bounded, for the child to end; fails on a hung child or any JNI warning. */
    public static ChildProcess.Finished finish(ChildProcess child) throws InterruptedException {
        return checked(child.finish());
    }

    public static ChildProcess.Finished checked(ChildProcess.Finished finished) {
        assertFalse(finished.output().contains("WARNING in native method"), finished.output());
        return finished;
    }
}
