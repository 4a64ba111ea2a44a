package brelo.tablet;

import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * What the jar lists in {@code brelo/tablet/native/files.sha256}, written when the jar is
 * built: its version, and for each platform folder its files with their SHA-256 digests.
 *
 * @param version the version, made safe for a folder name
 * @param folders each platform folder's file names with their digests, in the list's order
 */
record JarNatives(String version, Map<String, Map<String, String>> folders) {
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
        return new JarNatives(version.replaceAll("[^A-Za-z0-9._+]", "_"), folders);
    }

    /** The jar resource of one native file. */
    static String resource(String folder, String file) {
        return ROOT + folder + "/" + file;
    }
}
