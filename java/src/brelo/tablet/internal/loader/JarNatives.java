package brelo.tablet.internal.loader;

import java.io.IOException;
import java.io.InputStream;
import java.net.MalformedURLException;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * What a jar lists in {@code brelo/tablet/native/files.sha256}, written when the jar is
 * built: its version, and for each platform folder its files with their SHA-256 digests.
 * The files are found beside the list itself, so that they always come from the jar whose
 * list names them, whatever else the class path holds.
 *
 * @param list where the list was read: the jar's copy of it
 * @param version the version, made safe for a folder name
 * @param folders each platform folder's file names with their digests, in the list's order
 */
record JarNatives(URL list, String version, Map<String, Map<String, String>> folders) {
    /** Where the jar keeps its native files, one folder per platform, and their list. */
    static final String ROOT = "/brelo/tablet/native/";
    static final String LIST = ROOT + "files.sha256";

    private static final Pattern FILE_LINE = Pattern.compile("([0-9a-f]{64})  ([a-z0-9-]+)/([^/]+)");

    /** Reads the list that {@code list} names: lines "# version V" and "digest  folder/file". */
    static JarNatives read(URL list) throws IOException {
        String version = "unversioned";
        Map<String, Map<String, String>> folders = new LinkedHashMap<>();
        try (InputStream in = list.openStream()) {
            for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\n")) {
                if (line.startsWith("# version ")) {
                    version = line.substring("# version ".length()).trim();
                }
                Matcher file = FILE_LINE.matcher(line);
                if (file.matches()) {
                    folders.computeIfAbsent(file.group(2), folder -> new LinkedHashMap<>())
                            .put(file.group(3), file.group(1));
                }
            }
        }
        return new JarNatives(list, version.replaceAll("[^A-Za-z0-9._+]", "_"), folders);
    }

    /** The jar resource of one native file, as messages name it. */
    static String resource(String folder, String file) {
        return ROOT + folder + "/" + file;
    }

    /** One native file of the same jar as the list. */
    URL file(String folder, String file) throws MalformedURLException {
        return new URL(list, folder + "/" + file);
    }

    /**
     * A folder that both lists hold with other files, or {@code null} when they agree on every
     * folder they share: jars of one build do, the product and the simulated jar among them.
     */
    String disagreement(JarNatives other) {
        for (Map.Entry<String, Map<String, String>> folder : folders.entrySet()) {
            Map<String, String> theirs = other.folders.get(folder.getKey());
            if (theirs != null && !theirs.equals(folder.getValue())) {
                return folder.getKey();
            }
        }
        return null;
    }
}
