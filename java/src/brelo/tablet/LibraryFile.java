package brelo.tablet;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

/**
 * What a native library file is, for the load error: a Windows DLL's width, read from its
 * PE header, against the width of this JVM.
 */
final class LibraryFile {
    /** PE machine types: IMAGE_FILE_MACHINE_I386 and IMAGE_FILE_MACHINE_AMD64. */
    private static final int MACHINE_I386 = 0x014C;
    private static final int MACHINE_AMD64 = 0x8664;

    private LibraryFile() {}

    /**
     * The width of the JVM whose {@code os.arch} this is: {@code "32-bit"} or {@code
     * "64-bit"} for the two Windows architectures Scribix is built for, else {@code null}.
     * {@code os.arch} names the JVM's architecture, not the machine's, and the JVM's is what
     * decides which DLL it can load.
     */
    static String jvmWidth(String osArch) {
        switch (osArch.toLowerCase(Locale.ROOT)) {
            case "x86": case "i386": case "i486": case "i586": case "i686":
                return "32-bit";
            case "amd64": case "x86_64":
                return "64-bit";
            default:
                return null;
        }
    }

    /**
     * The width of the Windows DLL in {@code file}: {@code "32-bit"} (x86) or {@code
     * "64-bit"} (x86-64), or {@code null} when the file is not a DLL of either kind or cannot
     * be read.
     */
    static String dllWidth(Path file) {
        // The DOS header's "MZ", its offset of the PE header at 0x3C, then "PE\0\0" and the
        // COFF header's machine field right after it.
        try (InputStream in = Files.newInputStream(file)) {
            byte[] head = in.readNBytes(4096);
            ByteBuffer bytes = ByteBuffer.wrap(head).order(ByteOrder.LITTLE_ENDIAN);
            if (head.length < 0x40 || bytes.getShort(0) != 0x5A4D) {
                return null;
            }
            int pe = bytes.getInt(0x3C);
            if (pe < 0 || pe > head.length - 6 || bytes.getInt(pe) != 0x00004550) {
                return null;
            }
            switch (Short.toUnsignedInt(bytes.getShort(pe + 4))) {
                case MACHINE_I386:
                    return "32-bit";
                case MACHINE_AMD64:
                    return "64-bit";
                default:
                    return null;
            }
        } catch (IOException unreadable) {
            return null;
        }
    }

    /**
     * A sentence saying that {@code file} is a DLL of the other width than this JVM's, or
     * {@code null} when it is not (or either width is unknown). Windows refuses such a DLL
     * with error 193, which HotSpot reports as "Can't load IA 32-bit .dll on a AMD 64-bit
     * platform" or the reverse.
     */
    static String wrongWidth(Path file, String osArch) {
        String needed = jvmWidth(osArch);
        String found = dllWidth(file);
        if (needed == null || found == null || needed.equals(found)) {
            return null;
        }
        return file + " is a " + found + " DLL, but this JVM is " + needed + " (os.arch="
                + osArch + "), and a JVM loads only DLLs of its own width. Use the " + needed
                + " scribix.dll (" + (needed.equals("32-bit") ? "win32" : "win64")
                + "/scribix.dll in a Scribix build) instead.";
    }
}
