package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.stream.Stream;
import javax.xml.parsers.DocumentBuilderFactory;
import org.junit.jupiter.api.Test;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;

/**
 * The release the build lays out for Maven (build/host/maven): the files Maven Central
 * takes for brelo.tablet:scribix, each the build's own, each checksum right, and a POM and
 * metadata that parse and say what Central asks for.
 */
class MavenReleaseTest {
    static final String VERSION = "0.1.0";
    static final Path ARTIFACT = BuiltFiles.MAVEN_RELEASE.resolve("brelo/tablet/scribix");
    static final Path RELEASE = ARTIFACT.resolve(VERSION);
    static final List<String> DIGESTS = List.of("md5", "sha1", "sha256", "sha512");
    /** Where this build has JavaFX, scribix-javafx.jar is an artifact of its own. */
    static final boolean JAVAFX = !System.getProperty("scribix.fxScriptJar", "").isEmpty();

    /** Each artifact's jars in the release, each with the built jar it must be. */
    static Map<String, Map<String, Path>> artifacts() {
        Map<String, Map<String, Path>> artifacts = new TreeMap<>();
        String base = "scribix-" + VERSION;
        artifacts.put("scribix", Map.of(base + ".jar", BuiltFiles.PRODUCT_JAR,
                base + "-simulated.jar", BuiltFiles.SIMULATED_JAR,
                base + "-sources.jar", BuiltFiles.SOURCES_JAR,
                base + "-javadoc.jar", BuiltFiles.JAVADOC_JAR));
        if (JAVAFX) {
            Path javafx = Paths.get(System.getProperty("scribix.javafxJar"));
            String fx = "scribix-javafx-" + VERSION;
            artifacts.put("scribix-javafx", Map.of(fx + ".jar", javafx,
                    fx + "-sources.jar", javafx.resolveSibling("scribix-javafx-sources.jar"),
                    fx + "-javadoc.jar", javafx.resolveSibling("scribix-javafx-javadoc.jar")));
        }
        return artifacts;
    }

    @Test
    void theReleaseHoldsTheJarsThePomsAndTheMetadataEachWithItsChecksumsAndNothingElse() throws Exception {
        List<Path> published = new ArrayList<>();
        for (Map.Entry<String, Map<String, Path>> artifact : artifacts().entrySet()) {
            Path folder = BuiltFiles.MAVEN_RELEASE.resolve("brelo/tablet").resolve(artifact.getKey());
            artifact.getValue().keySet().forEach(name -> published.add(folder.resolve(VERSION).resolve(name)));
            published.add(folder.resolve(VERSION).resolve(artifact.getKey() + "-" + VERSION + ".pom"));
            published.add(folder.resolve("maven-metadata.xml"));
        }
        TreeSet<Path> expected = new TreeSet<>();
        for (Path file : published) {
            expected.add(file);
            DIGESTS.forEach(digest -> expected.add(file.resolveSibling(file.getFileName() + "." + digest)));
        }
        TreeSet<Path> found = new TreeSet<>();
        try (Stream<Path> files = Files.walk(BuiltFiles.MAVEN_RELEASE)) {
            files.filter(Files::isRegularFile).forEach(found::add);
        }
        assertEquals(expected, found);

        for (Path file : published) {
            byte[] content = Files.readAllBytes(file);
            for (String digest : DIGESTS) {
                String algorithm = Map.of("md5", "MD5", "sha1", "SHA-1", "sha256", "SHA-256", "sha512", "SHA-512")
                        .get(digest);
                String written = Files.readString(file.resolveSibling(file.getFileName() + "." + digest),
                        StandardCharsets.US_ASCII);
                assertEquals(HexFormat.of().formatHex(MessageDigest.getInstance(algorithm).digest(content)), written,
                        file + "." + digest + ": the bare hexadecimal digest of the file, as Maven checks it");
            }
        }
        for (Map.Entry<String, Map<String, Path>> artifact : artifacts().entrySet()) {
            Path release = BuiltFiles.MAVEN_RELEASE.resolve("brelo/tablet").resolve(artifact.getKey()).resolve(VERSION);
            for (Map.Entry<String, Path> jar : artifact.getValue().entrySet()) {
                assertArrayEquals(Files.readAllBytes(jar.getValue()), Files.readAllBytes(release.resolve(jar.getKey())),
                        jar.getKey() + " is " + jar.getValue());
            }
        }
    }

    @Test
    void theJavafxPomNeedsTheLibraryAndLeavesJavafxToTheProgram() throws Exception {
        org.junit.jupiter.api.Assumptions.assumeTrue(JAVAFX, "JavaFX was not found when this build was configured");
        Element project = parse(BuiltFiles.MAVEN_RELEASE.resolve(
                "brelo/tablet/scribix-javafx/" + VERSION + "/scribix-javafx-" + VERSION + ".pom")).getDocumentElement();
        assertEquals("scribix-javafx", text(project, "artifactId"));
        assertEquals(List.of("scribix", "javafx-graphics"), texts(project, "dependency", "artifactId"));
        assertEquals(List.of(VERSION, "11"), texts(project, "dependency", "version"));
        assertEquals(List.of("provided"), texts(project, "dependency", "scope"), "JavaFX is the program's own");
        assertEquals(List.of("Apache License, Version 2.0"), texts(project, "license", "name"));
    }

    /**
     * A licence the jar carries, known by its own text, as a POM names it: the name and
     * address Maven Central lists for it.
     */
    record Licence(String name, String url, List<String> textHolds) {
        boolean isTheTextOf(String text) {
            String flat = text.replaceAll("\\s+", " ");
            return textHolds.stream().allMatch(flat::contains);
        }
    }

    static final List<Licence> KNOWN_LICENCES = List.of(
            new Licence("Apache License, Version 2.0", "https://www.apache.org/licenses/LICENSE-2.0.txt",
                    List.of("Apache License", "Version 2.0, January 2004", "TERMS AND CONDITIONS FOR USE")),
            new Licence("MIT License", "https://opensource.org/license/mit",
                    List.of("Permission is hereby granted, free of charge, to any person",
                            "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND")));

    /**
     * The POM says what the jar says of itself: its module's name as the group and version,
     * the jar's name as the artifact, and a licence for each licence file in the jar, known
     * by the file's text (a licence whose comment names a file names one the jar holds); and
     * it has what Maven Central requires of every POM.
     */
    @Test
    void thePomSaysWhatTheJarSaysOfItselfAndWhatCentralRequires() throws Exception {
        Element project = parse(RELEASE.resolve("scribix-" + VERSION + ".pom")).getDocumentElement();
        assertEquals("http://maven.apache.org/POM/4.0.0", project.getNamespaceURI());
        assertEquals("4.0.0", text(project, "modelVersion"));

        java.lang.module.ModuleDescriptor module = java.lang.module.ModuleFinder.of(BuiltFiles.PRODUCT_JAR)
                .findAll().iterator().next().descriptor();
        assertEquals(module.name(), text(project, "groupId"), "the group is the module's name");
        assertEquals(module.rawVersion().orElseThrow(), text(project, "version"), "the module's version");
        assertEquals(BuiltFiles.PRODUCT_JAR.getFileName().toString().replaceAll("\\.jar$", ""),
                text(project, "artifactId"));
        assertEquals("jar", text(project, "packaging"));

        Map<String, String> licenceFiles = new TreeMap<>();
        try (java.util.jar.JarFile jar = new java.util.jar.JarFile(BuiltFiles.PRODUCT_JAR.toFile())) {
            jar.stream().filter(entry -> entry.getName().startsWith("META-INF/LICENSE")).forEach(entry -> {
                try (var in = jar.getInputStream(entry)) {
                    licenceFiles.put(entry.getName(), new String(in.readAllBytes(), StandardCharsets.UTF_8));
                } catch (java.io.IOException e) {
                    throw new java.io.UncheckedIOException(e);
                }
            });
        }
        assertTrue(!licenceFiles.isEmpty(), "the jar carries its licences");
        List<String> carried = new ArrayList<>();
        licenceFiles.forEach((file, licenceText) -> carried.add(KNOWN_LICENCES.stream()
                .filter(licence -> licence.isTheTextOf(licenceText)).map(Licence::name).findFirst()
                .orElseGet(() -> org.junit.jupiter.api.Assertions.fail(file + " holds no licence this test knows"))));
        List<String> named = texts(project, "license", "name");
        assertEquals(new TreeSet<>(carried), new TreeSet<>(named), "a licence in the POM for each the jar carries");
        assertEquals(named.size(), new TreeSet<>(named).size(), "each licence once: " + named);
        for (Licence licence : KNOWN_LICENCES) {
            int at = named.indexOf(licence.name());
            if (at >= 0) {
                assertEquals(licence.url(), texts(project, "license", "url").get(at), licence.name() + "'s address");
            }
        }
        for (String comment : texts(project, "license", "comments")) {
            java.util.regex.Matcher file = java.util.regex.Pattern.compile("META-INF/\\S+?(?=\\)|\\s|$)").matcher(comment);
            assertTrue(file.find() && licenceFiles.containsKey(file.group()),
                    "a licence's comment names a file the jar holds: " + comment);
        }

        // What Central requires of every POM, but for the url and scm that only the publisher
        // knows (maven.pom_addresses).
        for (String required : List.of("name", "description")) {
            assertTrue(!text(project, required).isBlank(), "a " + required);
        }
        assertTrue(texts(project, "developer", "name").stream().anyMatch(name -> !name.isBlank()), "a developer");
        assertEquals(0, project.getElementsByTagNameNS("*", "dependency").getLength(), "it needs nothing");
    }

    @Test
    void theMetadataNamesThisVersionAsTheRelease() throws Exception {
        Element metadata = parse(ARTIFACT.resolve("maven-metadata.xml")).getDocumentElement();
        assertEquals("metadata", metadata.getTagName());
        assertEquals("brelo.tablet", text(metadata, "groupId"));
        assertEquals("scribix", text(metadata, "artifactId"));
        assertEquals(VERSION, text(metadata, "release"));
        assertEquals(VERSION, text(metadata, "latest"));
        assertEquals(List.of(VERSION), texts(metadata, "versions", "version"));
        assertTrue(text(metadata, "lastUpdated").matches("[0-9]{14}"), text(metadata, "lastUpdated"));
    }

    static Document parse(Path file) throws Exception {
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setNamespaceAware(true);
        factory.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
        return factory.newDocumentBuilder().parse(file.toFile());
    }

    /** The text of the one child element {@code name} of {@code parent}. */
    static String text(Element parent, String name) {
        List<String> found = new ArrayList<>();
        NodeList children = parent.getChildNodes();
        for (int i = 0; i < children.getLength(); i++) {
            if (children.item(i) instanceof Element child && child.getLocalName().equals(name)) {
                found.add(child.getTextContent().trim());
            }
        }
        if (found.isEmpty()) {
            NodeList deeper = parent.getElementsByTagNameNS("*", name);
            for (int i = 0; i < deeper.getLength(); i++) {
                found.add(deeper.item(i).getTextContent().trim());
            }
        }
        assertEquals(1, found.size(), "one " + name + " in " + parent.getLocalName() + ": " + found);
        return found.get(0);
    }

    /** The text of {@code name} inside each element {@code holder}, in document order. */
    static List<String> texts(Element root, String holder, String name) {
        List<String> found = new ArrayList<>();
        NodeList holders = root.getElementsByTagNameNS("*", holder);
        for (int i = 0; i < holders.getLength(); i++) {
            NodeList named = ((Element) holders.item(i)).getElementsByTagNameNS("*", name);
            for (int j = 0; j < named.getLength(); j++) {
                found.add(named.item(j).getTextContent().trim());
            }
        }
        return found;
    }
}
