package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** A fresh JVM whose simulated driver loads the session that SCRIBIX_SESSION names. */
class SessionFromEnvironmentTest {
    @TempDir Path folder;

    /** Runs in the child JVM: a program that knows nothing of the simulated driver. */
    static final class Child {
        private Child() {}

        public static void main(String[] args) {
            System.out.println("available " + Scribix.tabletAvailable());
            try {
                Scribix.initializeTablet();
                int[] packet = new int[8];
                boolean read = Scribix.readPacket(packet);
                System.out.println("read " + read + " " + Arrays.toString(packet));
            } catch (ScribixException e) {
                System.out.println(e.getMessage());
            } finally {
                Scribix.closeTablet();
            }
        }
    }

    private record Run(String output, String errors) {}

    private void copyClass(Path classes, Class<?> type) throws IOException {
        String resource = type.getName().replace('.', '/') + ".class";
        Path target = classes.resolve(resource);
        Files.createDirectories(target.getParent());
        try (InputStream in = type.getResourceAsStream("/" + resource)) {
            Files.copy(in, target, StandardCopyOption.REPLACE_EXISTING);
        }
    }

    private Run runChild(Path session) throws Exception {
        Path classes = folder.resolve("classes");
        JvmProcess.copyScribixClasses(classes);
        for (Class<?> type : new Class<?>[] {ScribixException.class, Child.class}) {
            copyClass(classes, type);
        }
        Path errors = folder.resolve("stderr.txt");
        ProcessBuilder builder = JvmProcess.command(JvmProcess.LIBRARY_DIR.toString(),
                        List.of("-cp", classes.toString(), Child.class.getName()))
                .redirectErrorStream(false)
                .redirectError(errors.toFile());
        builder.environment().put("SCRIBIX_SESSION", session.toString());
        try (ChildProcess child = ChildProcess.start(builder)) {
            ChildProcess.Finished finished = child.finish();
            assertEquals(0, finished.status(), finished.output());
            return new Run(finished.output(), Files.readString(errors));
        }
    }

    @Test
    void aBadSessionLeavesNoTabletAndStderrSaysWhy() throws Exception {
        Path bad = folder.resolve("bad.session");
        Files.writeString(bad, "scribix-session 1\naxis pressure 0 1023\naxis pressure 0 511\n");
        Run run = runChild(bad);
        assertEquals("available false\nCould not initialize tablet.\n", run.output());
        assertEquals("simulated Wintab driver: " + bad
                        + ":3: axis: the pressure axis is already given on line 2\n",
                run.errors());
    }

    @Test
    void aMissingSessionLeavesNoTabletAndStderrNamesTheFile() throws Exception {
        Path missing = folder.resolve("missing.session");
        Run run = runChild(missing);
        assertEquals("available false\nCould not initialize tablet.\n", run.output());
        String expected = "simulated Wintab driver: " + missing + ": cannot open: ";
        assertTrue(run.errors().startsWith(expected), run.errors());
        assertTrue(!run.errors().contains("WARNING in native method"), run.errors());
    }

    @Test
    void aGoodSessionGivesTheProgramItsPackets() throws Exception {
        Path signature = Paths.get(System.getProperty("scribix.sessions"), "signature.session");
        Run run = runChild(signature);
        // The steady clock runs in the child: which packet the read finds depends on how
        // long it took, but it is one of the session's.
        List<String> reports = SessionPlaybackTest.packetLines(signature).stream()
                .map(line -> "read true " + Arrays.toString(SessionPlaybackTest.reported(line)))
                .collect(Collectors.toList());
        String[] lines = run.output().split("\n");
        assertEquals("available true", lines[0], run.output());
        assertTrue(lines.length == 2 && reports.contains(lines[1]), run.output());
        assertEquals("", run.errors());
    }
}
