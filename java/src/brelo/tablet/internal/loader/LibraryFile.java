package brelo.tablet.internal.loader;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * What a native library file is, for the load error: a Windows DLL's platform, read from
 * its PE header, against the platform of this JVM.
 */
final class LibraryFile {
    /** PE machine types: IMAGE_FILE_MACHINE_I386 and IMAGE_FILE_MACHINE_AMD64. */
    private static final int MACHINE_I386 = 0x014C;
    private static final int MACHINE_AMD64 = 0x8664;

    private LibraryFile() {}

    /**
     * The Windows platform whose DLL {@code file} is (x86 or x86-64), or {@code null} when it
     * is not a DLL of either kind or cannot be read.
     */
    static Platform dllPlatform(Path file) {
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
                    return Platform.WINDOWS_X86;
                case MACHINE_AMD64:
                    return Platform.WINDOWS_X86_64;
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
        Platform needed = Platform.windowsFor(osArch);
        Platform found = dllPlatform(file);
        if (needed == null || found == null || needed == found) {
            return null;
        }
        return file + " is a " + found.width() + " DLL, but this JVM is " + needed.width() + " (os.arch="
                + osArch + "), and a JVM loads only DLLs of its own width. Use the " + needed.width()
                + " " + needed.library + " (" + needed.build + "/" + needed.library + " in a Scribix build) instead.";
    }
}
