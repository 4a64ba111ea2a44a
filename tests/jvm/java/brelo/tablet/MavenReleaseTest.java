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

    @Test
    void thePomNamesTheCoordinatesTheLicencesAndTheDevelopers() throws Exception {
        Element project = parse(RELEASE.resolve("scribix-" + VERSION + ".pom")).getDocumentElement();
        assertEquals("http://maven.apache.org/POM/4.0.0", project.getNamespaceURI());
        assertEquals("4.0.0", text(project, "modelVersion"));
        assertEquals("brelo.tablet", text(project, "groupId"));
        assertEquals("scribix", text(project, "artifactId"));
        assertEquals(VERSION, text(project, "version"));
        assertEquals("jar", text(project, "packaging"));
        assertTrue(text(project, "description").contains("Pen-tablet input for Java programs"));
        List<String> licences = texts(project, "license", "name");
        assertEquals(List.of("Apache License, Version 2.0", "MIT License"), licences);
        assertTrue(texts(project, "license", "comments").get(0).contains("libxcb"), "the MIT licence is libxcb's");
        assertEquals(List.of("The Scribix developers"), texts(project, "developer", "name"));
        assertTrue(project.getElementsByTagNameNS("*", "dependency").getLength() == 0, "it needs nothing");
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
