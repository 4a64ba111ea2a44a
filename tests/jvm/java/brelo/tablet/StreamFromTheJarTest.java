package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import brelo.tablet.jaruser.StreamUser;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * A user's program with a pen stream of each kind of mapping, from scribix-simulated.jar on
 * the class path and on the module path (java -jar puts the jar on the class path, as the
 * first does). On the class path the jar is an unnamed module, where a sealed type's permitted
 * subclasses must lie in its own package, or loading them fails; on the module path the
 * program reaches only what the module exports.
 */
class StreamFromTheJarTest {
    @TempDir Path folder;

    /** Copies the program's classes, and only those, into a folder of their own. */
    private Path programClasses() throws IOException {
        Path classes = folder.resolve("program");
        List<Class<?>> types = new ArrayList<>(List.of(StreamUser.class));
        types.addAll(List.of(StreamUser.class.getDeclaredClasses()));
        for (Class<?> type : types) {
            String resource = type.getName().replace('.', '/') + ".class";
            Path target = classes.resolve(resource);
            Files.createDirectories(target.getParent());
            try (InputStream in = type.getResourceAsStream("/" + resource)) {
                Files.copy(in, target, StandardCopyOption.REPLACE_EXISTING);
            }
        }
        return classes;
    }

    @ParameterizedTest(name = "on the module path: {0}")
    @ValueSource(booleans = {false, true})
    void aStreamOfEachMappingRunsFromTheJar(boolean modulePath) throws Exception {
        Path jar = BuiltFiles.SIMULATED_JAR;
        String program = programClasses().toString();
        List<String> arguments = new ArrayList<>(List.of("-Djava.awt.headless=true", "-Dscribix.driver=simulated",
                "-Dscribix.cache.dir=" + folder.resolve("cache")));
        arguments.addAll(modulePath ? List.of("--module-path", jar.toString(), "--add-modules", "brelo.tablet", "-cp", program)
                : List.of("-cp", jar + File.pathSeparator + program));
        arguments.add(StreamUser.class.getName());
        ProcessBuilder builder = JvmProcess.command(Files.createDirectory(folder.resolve("no-libraries")).toString(),
                arguments);
        // Paced by the reads: each stream's first read gets the session's next report.
        Path session = Paths.get(System.getProperty("scribix.sessions"), "light-touch.session");
        builder.environment().put("SCRIBIX_SESSION", session.toString());
        builder.environment().put("SCRIBIX_SESSION_CLOCK", "reads");
        ChildProcess.Finished run;
        try (ChildProcess child = ChildProcess.start(builder)) {
            run = JvmProcess.finish(child);
        }
        List<String> lines = run.output().lines().toList();
        assertEquals(3, lines.size(), run.output());
        String[] affine = lines.get(0).split("[: ]+");
        assertTrue(lines.get(0).startsWith("affine: ") && affine.length == 6, run.output());
        assertEquals(2 * Double.parseDouble(affine[1]), Double.parseDouble(affine[4]), "affine: twice x, " + run.output());
        assertEquals(2 * Double.parseDouble(affine[2]), Double.parseDouble(affine[5]), "affine: twice y, " + run.output());
        String[] pixels = lines.get(1).split(" ");
        assertTrue(lines.get(1).startsWith("desktop pixels: ") && pixels.length == 7, run.output());
        assertEquals(Double.parseDouble(pixels[2]), Double.parseDouble(pixels[5]), "desktop pixels: x, " + run.output());
        assertEquals(Double.parseDouble(pixels[3]), Double.parseDouble(pixels[6]), "desktop pixels: y, " + run.output());
        // Headless, the learned mapping has no pointer to learn from: refused at start, by the stream itself.
        assertEquals("learned: threw java.lang.IllegalStateException: " + PenStream.NO_POINTER, lines.get(2));
        assertEquals(0, run.status(), run.output());
    }
}
