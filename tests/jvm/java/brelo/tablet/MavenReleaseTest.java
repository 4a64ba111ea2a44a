package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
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

    /** The artifact's jars, each with the built jar it must be. */
    static Map<String, Path> artifacts() {
        String base = "scribix-" + VERSION;
        return Map.of(base + ".jar", BuiltFiles.PRODUCT_JAR,
                base + "-simulated.jar", BuiltFiles.SIMULATED_JAR,
                base + "-sources.jar", BuiltFiles.SOURCES_JAR,
                base + "-javadoc.jar", BuiltFiles.JAVADOC_JAR);
    }

    @Test
    void theReleaseHoldsTheJarsThePomAndTheMetadataEachWithItsChecksumsAndNothingElse() throws Exception {
        List<Path> published = new ArrayList<>();
        artifacts().keySet().forEach(name -> published.add(RELEASE.resolve(name)));
        published.add(RELEASE.resolve("scribix-" + VERSION + ".pom"));
        published.add(ARTIFACT.resolve("maven-metadata.xml"));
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
        for (Map.Entry<String, Path> artifact : artifacts().entrySet()) {
            assertArrayEquals(Files.readAllBytes(artifact.getValue()), Files.readAllBytes(RELEASE.resolve(artifact.getKey())),
                    artifact.getKey() + " is " + artifact.getValue());
        }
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
