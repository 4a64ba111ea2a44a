import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFileAttributeView;
import java.time.LocalDateTime;
import java.time.ZoneOffset;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.zip.CRC32;
import java.util.zip.Deflater;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;

/**
 * Rewrites jars in place so that their bytes follow from their entries' names and contents
 * and one date alone, wherever and whenever the build runs: JDK 17's jar tool dates each
 * entry by its file and has no {@code --date}.
 *
 * <pre>java -cp &lt;folder of this class&gt; ReproducibleJar &lt;date file&gt; &lt;jar&gt;...</pre>
 *
 * <p>The date file holds seconds since 1970 (UTC), as {@code SOURCE_DATE_EPOCH} does. In
 * each jar written:
 *
 * <ul>
 *   <li>the order is {@code META-INF/}, {@code META-INF/MANIFEST.MF}, then every other
 *       entry by name: {@code JarInputStream} finds the manifest only among the first two;
 *   <li>every entry carries the date as its DOS time, read in UTC, since a zip entry has no
 *       time zone (the date is clamped to the years a DOS time can hold, 1980 to 2107),
 *       and no extra field, so no extended timestamp either;
 *   <li>no entry carries file modes; folders are stored, files deflated at one level;
 *   <li>the manifest names no tool: the jar tool's {@code Created-By} line, which names the
 *       JDK's update and vendor, is left out, so a JDK update changes no byte.
 * </ul>
 */
public final class ReproducibleJar {
    private static final String MANIFEST_FOLDER = "META-INF/";
    private static final String MANIFEST = "META-INF/MANIFEST.MF";
    private static final LocalDateTime EARLIEST = LocalDateTime.of(1980, 1, 1, 0, 0, 0);
    private static final LocalDateTime LATEST = LocalDateTime.of(2107, 12, 31, 23, 59, 58);

    private ReproducibleJar() {}

    public static void main(String[] args) throws IOException {
        if (args.length < 2) {
            System.err.println("usage: java ReproducibleJar <file holding seconds since 1970> <jar>...");
            System.exit(2);
        }
        LocalDateTime date = entryDate(Files.readString(Path.of(args[0]), StandardCharsets.US_ASCII).trim(), args[0]);
        for (int i = 1; i < args.length; i++) {
            rewrite(Path.of(args[i]), date);
        }
    }

    /** The entries' date: {@code seconds} since 1970 in UTC, within what a DOS time holds. */
    static LocalDateTime entryDate(String seconds, String origin) {
        if (!seconds.matches("[0-9]{1,12}")) {
            throw new IllegalArgumentException(origin + " holds \"" + seconds + "\", not seconds since 1970");
        }
        LocalDateTime date = LocalDateTime.ofEpochSecond(Long.parseLong(seconds), 0, ZoneOffset.UTC);
        return date.isBefore(EARLIEST) ? EARLIEST : date.isAfter(LATEST) ? LATEST : date;
    }

    /** Where an entry goes: the manifest's folder and the manifest first, the rest by name. */
    private static final Comparator<String> ORDER = Comparator
            .comparingInt((String name) -> name.equals(MANIFEST_FOLDER) ? 0 : name.equals(MANIFEST) ? 1 : 2)
            .thenComparing(Comparator.naturalOrder());

    /**
     * The manifest without its {@code Created-By} attribute: that line and the lines that
     * continue it (a manifest line over 72 bytes goes on in lines that start with a space).
     */
    static byte[] withoutCreatedBy(byte[] manifest) {
        String text = new String(manifest, StandardCharsets.UTF_8);
        StringBuilder kept = new StringBuilder(text.length());
        boolean dropping = false;
        for (String line : text.split("(?<=\n)")) {
            if (line.startsWith(" ")) {
                if (!dropping) {
                    kept.append(line);
                }
                continue;
            }
            dropping = line.regionMatches(true, 0, "Created-By:", 0, "Created-By:".length());
            if (!dropping) {
                kept.append(line);
            }
        }
        return kept.toString().getBytes(StandardCharsets.UTF_8);
    }

    static void rewrite(Path jar, LocalDateTime date) throws IOException {
        Map<String, byte[]> entries = new LinkedHashMap<>();
        try (ZipFile zip = new ZipFile(jar.toFile())) {
            for (ZipEntry entry : Collections.list(zip.entries())) {
                try (InputStream in = zip.getInputStream(entry)) {
                    byte[] content = in.readAllBytes();
                    entries.put(entry.getName(), entry.getName().equals(MANIFEST) ? withoutCreatedBy(content) : content);
                }
            }
        }
        List<String> names = new ArrayList<>(entries.keySet());
        names.sort(ORDER);

        Path temporary = Files.createTempFile(jar.toAbsolutePath().getParent(), "." + jar.getFileName(), ".tmp");
        try {
            try (OutputStream file = Files.newOutputStream(temporary);
                    ZipOutputStream out = new ZipOutputStream(file, StandardCharsets.UTF_8)) {
                out.setLevel(Deflater.DEFAULT_COMPRESSION);
                for (String name : names) {
                    byte[] content = entries.get(name);
                    // A new entry, never a copy of the one read: a copy would keep the modes
                    // and extra fields the jar tool gave it.
                    ZipEntry entry = new ZipEntry(name);
                    entry.setTimeLocal(date);
                    if (name.endsWith("/")) {
                        entry.setMethod(ZipEntry.STORED);
                        entry.setSize(content.length);
                        entry.setCompressedSize(content.length);
                        CRC32 crc = new CRC32();
                        crc.update(content);
                        entry.setCrc(crc.getValue());
                    } else {
                        entry.setMethod(ZipEntry.DEFLATED);
                    }
                    out.putNextEntry(entry);
                    out.write(content);
                    out.closeEntry();
                }
            }
            // The jar keeps the mode it had (a temporary file is made 0600).
            if (Files.getFileStore(jar).supportsFileAttributeView(PosixFileAttributeView.class)) {
                Files.setPosixFilePermissions(temporary, Files.getPosixFilePermissions(jar));
            }
            try {
                Files.move(temporary, jar, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException sameFolderAlways) {
                Files.move(temporary, jar, StandardCopyOption.REPLACE_EXISTING);
            }
        } finally {
            Files.deleteIfExists(temporary);
        }
    }
}
