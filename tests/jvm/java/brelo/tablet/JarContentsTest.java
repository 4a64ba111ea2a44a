package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.InputStream;
import java.lang.module.ModuleDescriptor;
import java.lang.module.ModuleFinder;
import java.lang.module.ModuleReference;
import java.lang.reflect.Modifier;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.time.LocalDateTime;
import java.time.ZoneOffset;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.jar.JarInputStream;
import java.util.stream.Collectors;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import org.junit.jupiter.api.Test;

/**
 * What each jar carries: the platform folders with their files, each the build's own and
 * listed with its digest; no simulated driver in the product; one module with the same
 * classes in both; and entries dated by the sources, not by the build.
 */
class JarContentsTest {
    private static final String NATIVE = "brelo/tablet/native/";
    private static final String LIST = NATIVE + "files.sha256";

    /** The packages of the module: its API, and the machinery it does not export to users. */
    private static final Set<String> PACKAGES = Set.of("brelo.tablet", "brelo.tablet.internal.loader",
            "brelo.tablet.internal.stream", "brelo.tablet.internal.handover");
    /** Each export of the module, as "package" or "package to module, ...". */
    private static final Set<String> EXPORTS = Set.of("brelo.tablet",
            "brelo.tablet.internal.handover to brelo.tablet.fx");
    /** The public types of brelo.tablet: what users import, and nothing else. */
    private static final Set<String> API = Set.of("brelo.tablet.Scribix", "brelo.tablet.ScribixException",
            "brelo.tablet.TabletPacket", "brelo.tablet.Probe", "brelo.tablet.PenStream", "brelo.tablet.PenListener",
            "brelo.tablet.PenSample", "brelo.tablet.ScreenMapping");

    private static String describe(ModuleDescriptor.Exports export) {
        return export.isQualified() ? export.source() + " to " + String.join(", ", new TreeSet<>(export.targets()))
                : export.source();
    }

    /** One native file a jar must carry: where in the jar, and the built file it is a copy of. */
    record Carried(Path jar, String entry, Path built) {}

    /**
     * Every native file of both jars. scribix-simulated.jar carries all that scribix.jar does
     * and the simulated driver's folder.
     */
    private static List<Carried> table() {
        Path host = JvmProcess.LIBRARY_DIR;
        List<Carried> table = new ArrayList<>();
        for (Path jar : List.of(BuiltFiles.PRODUCT_JAR, BuiltFiles.SIMULATED_JAR)) {
            table.add(new Carried(jar, "win32-x86/scribix.dll", BuiltFiles.WIN32_DLL));
            table.add(new Carried(jar, "win32-x86-64/scribix.dll", BuiltFiles.WIN64_DLL));
            table.add(new Carried(jar, "linux-x86-64/libscribix.so", host.resolve("libscribix.so")));
            table.add(new Carried(jar, "linux-x86-64/libscribix-wintab32.so", BuiltFiles.XINPUT_DRIVER.resolve("libscribix-wintab32.so")));
            table.add(new Carried(jar, "linux-x86-64/libscribix-user32.so", BuiltFiles.XINPUT_DRIVER.resolve("libscribix-user32.so")));
        }
        Path simulated = BuiltFiles.SIMULATED_JAR;
        table.add(new Carried(simulated, "linux-x86-64-simulated/libscribix.so", host.resolve("libscribix.so")));
        table.add(new Carried(simulated, "linux-x86-64-simulated/libscribix-wintab32.so", host.resolve("libscribix-wintab32.so")));
        table.add(new Carried(simulated, "linux-x86-64-simulated/libscribix-user32.so", host.resolve("libscribix-user32.so")));
        return table;
    }

    /** Each entry's SHA-256, by name. */
    private static Map<String, String> entryDigests(Path jar) throws IOException {
        Map<String, String> digests = new TreeMap<>();
        try (ZipFile zip = new ZipFile(jar.toFile())) {
            for (ZipEntry entry : Collections.list(zip.entries())) {
                if (!entry.isDirectory()) {
                    try (InputStream in = zip.getInputStream(entry)) {
                        digests.put(entry.getName(), sha256(in.readAllBytes()));
                    }
                }
            }
        }
        return digests;
    }

    /** What files.sha256 lists: "folder/file" to digest, and the version line. */
    private static Map<String, String> listed(Path jar) throws IOException {
        Map<String, String> listed = new TreeMap<>();
        try (ZipFile zip = new ZipFile(jar.toFile()); InputStream in = zip.getInputStream(zip.getEntry(LIST))) {
            for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\n")) {
                if (line.startsWith("# version ")) {
                    listed.put("# version", line.substring("# version ".length()));
                } else if (!line.startsWith("#")) {
                    listed.put(line.substring(66), line.substring(0, 64));
                }
            }
        }
        return listed;
    }

    private static String sha256(byte[] content) {
        try {
            return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(content));
        } catch (NoSuchAlgorithmException everyJvmHasIt) {
            throw new IllegalStateException(everyJvmHasIt);
        }
    }

    @Test
    void eachJarCarriesExactlyItsPlatformFoldersWithTheBuiltFilesListedByDigest() throws Exception {
        boolean everyBuildMade = true;
        for (Path jar : List.of(BuiltFiles.PRODUCT_JAR, BuiltFiles.SIMULATED_JAR)) {
            Map<String, String> built = new TreeMap<>();
            for (Carried carried : table()) {
                if (!carried.jar().equals(jar)) {
                    continue;
                }
                if (carried.built().getFileName().toString().equals("scribix.dll") && !BuiltFiles.made(carried.built())) {
                    everyBuildMade = false; // A host tree configured without that Windows build.
                    continue;
                }
                built.put(carried.entry(), sha256(Files.readAllBytes(carried.built())));
            }
            Map<String, String> inJar = new TreeMap<>();
            entryDigests(jar).forEach((name, digest) -> {
                if (name.startsWith(NATIVE) && !name.equals(LIST)) {
                    inJar.put(name.substring(NATIVE.length()), digest);
                }
            });
            assertEquals(built, inJar, jar + ": its native files, against the built ones");
            Map<String, String> listed = listed(jar);
            assertEquals("0.1.0", listed.remove("# version"), jar + ": the version in " + LIST);
            assertEquals(built, listed, jar + ": " + LIST + ", against the built files");
        }
        assumeTrue(everyBuildMade, "a Windows build was not made, so its DLL was not checked");
    }

    @Test
    void theProductCarriesNoSimulatedDriverAnywhere() throws Exception {
        Map<String, String> simulated = Map.of(
                sha256(Files.readAllBytes(JvmProcess.LIBRARY_DIR.resolve("libscribix-wintab32.so"))), "libscribix-wintab32.so",
                sha256(Files.readAllBytes(JvmProcess.LIBRARY_DIR.resolve("libscribix-user32.so"))), "libscribix-user32.so");
        entryDigests(BuiltFiles.PRODUCT_JAR).forEach((name, digest) -> {
            assertNull(simulated.get(digest), name + " is the simulated driver's " + simulated.get(digest));
            assertTrue(!name.contains("simulated"), name);
        });
        assertTrue(listed(BuiltFiles.PRODUCT_JAR).keySet().stream().noneMatch(name -> name.contains("simulated")));
    }

    @Test
    void bothJarsAreTheModuleBreloTabletWithTheSameClassesAndTheProbeAsMainClass() throws Exception {
        Map<String, String> product = entryDigests(BuiltFiles.PRODUCT_JAR);
        Map<String, String> simulated = entryDigests(BuiltFiles.SIMULATED_JAR);
        product.keySet().removeIf(name -> name.startsWith(NATIVE));
        simulated.keySet().removeIf(name -> name.startsWith(NATIVE));
        assertEquals(product, simulated, "everything but the native files");
        assertTrue(product.containsKey("META-INF/LICENSE-libxcb.txt"), product.keySet().toString());

        for (Path jar : List.of(BuiltFiles.PRODUCT_JAR, BuiltFiles.SIMULATED_JAR)) {
            Set<ModuleReference> modules = ModuleFinder.of(jar).findAll();
            assertEquals(1, modules.size(), jar.toString());
            ModuleDescriptor module = modules.iterator().next().descriptor();
            assertEquals("brelo.tablet", module.name());
            assertEquals(Optional.of("0.1.0"), module.rawVersion());
            assertEquals(Optional.of("brelo.tablet.Probe"), module.mainClass());
            assertEquals(PACKAGES, module.packages(), "the native folders are no packages");
            assertEquals(EXPORTS, module.exports().stream().map(JarContentsTest::describe).collect(Collectors.toSet()),
                    jar + ": what the module exports, and to whom");
        }
    }

    @Test
    void theExportedPackageHoldsExactlyThePublicApi() throws Exception {
        for (Path jar : List.of(BuiltFiles.PRODUCT_JAR, BuiltFiles.SIMULATED_JAR)) {
            Set<String> publicTypes = new TreeSet<>();
            try (ZipFile zip = new ZipFile(jar.toFile());
                    URLClassLoader loader = new URLClassLoader(new URL[] {jar.toUri().toURL()},
                            ClassLoader.getPlatformClassLoader())) {
                for (ZipEntry entry : Collections.list(zip.entries())) {
                    String name = entry.getName();
                    if (name.matches("brelo/tablet/[^/$]+\\.class")) {
                        String type = name.substring(0, name.length() - ".class".length()).replace('/', '.');
                        if (Modifier.isPublic(Class.forName(type, false, loader).getModifiers())) {
                            publicTypes.add(type);
                        }
                    }
                }
            }
            assertEquals(new TreeSet<>(API), publicTypes, jar + ": the public types of brelo.tablet");
        }
    }

    @Test
    void everyJarIsDatedByItsSourcesAndShowsItsManifestFirst() throws Exception {
        long seconds = Long.parseLong(Files.readString(BuiltFiles.SOURCE_DATE).trim());
        LocalDateTime date = LocalDateTime.ofEpochSecond(Math.max(seconds, 315532800), 0, ZoneOffset.UTC);
        // A DOS time counts seconds in twos.
        LocalDateTime stored = date.withSecond(date.getSecond() / 2 * 2);
        for (Path jar : List.of(BuiltFiles.PRODUCT_JAR, BuiltFiles.SIMULATED_JAR, BuiltFiles.SOURCES_JAR,
                BuiltFiles.JAVADOC_JAR)) {
            try (JarInputStream in = new JarInputStream(Files.newInputStream(jar))) {
                assertNotNull(in.getManifest(), jar + ": JarInputStream finds no manifest");
            }
            try (ZipFile zip = new ZipFile(jar.toFile())) {
                for (ZipEntry entry : Collections.list(zip.entries())) {
                    assertEquals(stored, entry.getTimeLocal(), jar + ": " + entry.getName());
                    assertNull(entry.getExtra(), jar + ": " + entry.getName() + " has an extra field");
                }
            }
        }
    }

    /**
     * What every jar users get carries besides the classes and files: the licence, as the
     * repository holds it, and a manifest that names no JDK (whose update would change the
     * jar's bytes); and the file's mode is what the jar tool gave the classes jar beside it,
     * so a rewritten jar is as readable as one made directly.
     */
    @Test
    void everyJarCarriesTheLicenceANeutralManifestAndTheBuildsMode() throws Exception {
        byte[] licence = Files.readAllBytes(BuiltFiles.SOURCE_DIR.resolve("LICENSE"));
        Path classes = BuiltFiles.PRODUCT_JAR.resolveSibling("scribix-classes.jar");
        for (Path jar : List.of(BuiltFiles.PRODUCT_JAR, BuiltFiles.SIMULATED_JAR, BuiltFiles.SOURCES_JAR,
                BuiltFiles.JAVADOC_JAR)) {
            try (ZipFile zip = new ZipFile(jar.toFile())) {
                ZipEntry entry = zip.getEntry("META-INF/LICENSE");
                assertNotNull(entry, jar + " holds no META-INF/LICENSE");
                try (InputStream in = zip.getInputStream(entry)) {
                    assertArrayEquals(licence, in.readAllBytes(), jar + ": META-INF/LICENSE is the repository's");
                }
                try (InputStream in = zip.getInputStream(zip.getEntry("META-INF/MANIFEST.MF"))) {
                    String manifest = new String(in.readAllBytes(), StandardCharsets.UTF_8);
                    assertFalse(manifest.contains("Created-By"), jar + "'s manifest names the tool:\n" + manifest);
                    assertTrue(manifest.startsWith("Manifest-Version: 1.0"), jar + ":\n" + manifest);
                }
            }
            if (Files.getFileStore(jar).supportsFileAttributeView("posix")) {
                assertEquals(PosixFilePermissions.toString(Files.getPosixFilePermissions(classes)),
                        PosixFilePermissions.toString(Files.getPosixFilePermissions(jar)), jar + "'s mode");
            }
        }
    }
}
