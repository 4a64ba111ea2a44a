package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/**
 * A child JVM with -Xcheck:jni, on the class path of scribix.jar and the tests, for what
 * only a fresh process shows: loading the library, exit statuses, shutdown.
 */
final class JvmProcess {
    /** Where the test JVM found libscribix.so and the simulated driver. */
    static final Path LIBRARY_DIR = Paths.get(System.getProperty("java.library.path"));

    private static final long TIMEOUT_SECONDS = 30;

    /** How a child ended: its exit status and everything it printed on both streams. */
    record Finished(int status, String output) {}

    private JvmProcess() {}

    static Path jarOf(Class<?> type) {
        try {
            return Paths.get(type.getProtectionDomain().getCodeSource().getLocation().toURI());
        } catch (URISyntaxException e) {
            throw new IllegalStateException(e);
        }
    }

    /**
     * Copies into {@code classes} what a program needs of scribix.jar to load the native
     * library and call it: Scribix and the classes of its loader, without the exception
     * class, which some tests leave out on purpose.
     */
    static void copyScribixClasses(Path classes) throws IOException {
        try (JarFile jar = new JarFile(jarOf(Scribix.class).toFile())) {
            for (JarEntry entry : java.util.Collections.list(jar.entries())) {
                String name = entry.getName();
                if (name.equals("brelo/tablet/Scribix.class") || name.equals("brelo/tablet/LibraryFile.class")
                        || name.startsWith("brelo/tablet/NativeLoader")) {
                    Path target = classes.resolve(name);
                    Files.createDirectories(target.getParent());
                    try (InputStream in = jar.getInputStream(entry)) {
                        Files.copy(in, target, StandardCopyOption.REPLACE_EXISTING);
                    }
                }
            }
        }
    }

    /** {@code java -Xcheck:jni -Djava.library.path=<libraryPath> <arguments>}, streams merged. */
    static Process start(String libraryPath, List<String> arguments) throws IOException {
        List<String> command = new ArrayList<>();
        command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-Xcheck:jni");
        command.add("-Djava.library.path=" + libraryPath);
        command.addAll(arguments);
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().remove("LD_LIBRARY_PATH");
        return builder.start();
    }

    /** Runs {@code mainClass} on the class path of scribix.jar and the tests. */
    static Finished runMain(String libraryPath, Class<?> mainClass, String... arguments) throws Exception {
        List<String> command = new ArrayList<>();
        command.add("-cp");
        command.add(jarOf(Scribix.class) + java.io.File.pathSeparator + jarOf(JvmProcess.class));
        command.add(mainClass.getName());
        command.addAll(List.of(arguments));
        return finish(start(libraryPath, command));
    }

    /** Runs {@code java -jar scribix.jar arguments}. */
    static Finished runJar(String libraryPath, String... arguments) throws Exception {
        List<String> command = new ArrayList<>(List.of("-jar", jarOf(Scribix.class).toString()));
        command.addAll(List.of(arguments));
        return finish(start(libraryPath, command));
    }

    /** Waits for the child to end; fails on a hung child or any JNI warning. */
    static Finished finish(Process child) throws Exception {
        // Read on the side, so a chatty child never blocks on a full pipe and a hung one
        // can still be ended after the timeout.
        CompletableFuture<String> output = CompletableFuture.supplyAsync(() -> readAll(child));
        if (!child.waitFor(TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            child.destroyForcibly();
            fail("the child JVM did not end:\n" + output.get());
        }
        return checked(child.exitValue(), output.get());
    }

    private static String readAll(Process child) {
        try {
            return new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    static Finished checked(int status, String output) {
        assertFalse(output.contains("WARNING in native method"), output);
        return new Finished(status, output);
    }
}
