package brelo.tablet.internal.loader;

import java.nio.file.FileSystemException;
import java.nio.file.Path;
import java.nio.file.attribute.UserPrincipalNotFoundException;
import java.util.ArrayList;
import java.util.Collection;
import java.util.List;
import java.util.StringJoiner;

/**
 * What the loader tried, in order, with each cause, and the hints for the causes it knows:
 * the one {@link UnsatisfiedLinkError} a program gets when the library does not load.
 */
final class LoadReport {
    final String osName;
    final String osArch;
    private Collection<String> held = List.of();
    private final List<String> tried = new ArrayList<>();
    private final List<String> notes = new ArrayList<>();
    private final List<String> hints = new ArrayList<>();

    LoadReport(NativeLoader.Host host) {
        this.osName = String.valueOf(host.property("os.name"));
        this.osArch = String.valueOf(host.property("os.arch"));
    }

    /** The platform folders the jar holds, for the first line. */
    void held(Collection<String> folders) {
        held = folders;
    }

    void failed(String place, String cause) {
        tried.add(place + ": " + cause);
    }

    /** A cached copy that was replaced, never loaded; said only if loading fails after. */
    void replaced(Path copy, String why) {
        notes.add("Replaced " + copy + " (" + why + ").");
    }

    void note(String note) {
        notes.add(note);
    }

    void hint(String hint) {
        if (!hints.contains(hint)) {
            hints.add(hint);
        }
    }

    /** The hints for a library that was found but did not load. */
    void hintFor(Path file, UnsatisfiedLinkError notLoaded) {
        String wrongWidth = LibraryFile.wrongWidth(file, osArch);
        String message = String.valueOf(notLoaded.getMessage());
        if (message.contains("already loaded in another classloader")) {
            // The JVM's words for a second class loader (each with brelo.tablet of its own,
            // as in an application server or a plugin host) loading the same file.
            hint("Another class loader of this JVM has loaded Scribix's library, and a native library is loaded by"
                    + " one class loader of a JVM only: load brelo.tablet through one class loader that the"
                    + " others share (their parent), not through each of them.");
            return;
        }
        if (wrongWidth != null) {
            hint(wrongWidth);
        } else if (file.getFileName().toString().endsWith(".dll")) {
            hint("scribix.dll needs the Wintab driver WINTAB32.dll, which the tablet's driver"
                    + " installs (a 64-bit JVM needs the driver's 64-bit WINTAB32.dll), and a JVM of"
                    + " its own width: the 32-bit DLL a 32-bit JVM (os.arch x86), the 64-bit DLL a"
                    + " 64-bit JVM (amd64).");
        }
        if (message.contains("failed to map segment") || message.contains("Operation not permitted")) {
            hint("The folder may be on a file system mounted noexec, from which no library can be"
                    + " loaded. Choose another with -D" + NativeLoader.CACHE_DIR_PROPERTY + "=<folder>.");
        }
    }

    /**
     * A failure in a sentence that never reads "null": the exception's kind and what it
     * carries (a file system error its file and reason, a user lookup its name).
     */
    static String describe(Throwable failure) {
        String detail;
        if (failure instanceof FileSystemException fileSystem) {
            detail = fileSystem.getFile() + (fileSystem.getOtherFile() == null ? "" : " -> " + fileSystem.getOtherFile())
                    + (fileSystem.getReason() == null ? "" : ": " + fileSystem.getReason());
        } else if (failure instanceof UserPrincipalNotFoundException notFound) {
            detail = "no user " + notFound.getName();
        } else {
            detail = failure.getMessage();
        }
        String kind = failure.getClass().getSimpleName();
        return detail == null || detail.isEmpty() ? kind : kind + ": " + detail;
    }

    UnsatisfiedLinkError error(Throwable cause) {
        StringJoiner message = new StringJoiner(System.lineSeparator());
        message.add("Could not load the Scribix native library (os.name=" + osName + ", os.arch=" + osArch
                + "; this jar holds natives for " + (held.isEmpty() ? "no platform" : String.join(", ", held))
                + ").");
        notes.forEach(message::add);
        for (int i = 0; i < tried.size(); i++) {
            message.add("  " + (i + 1) + ". " + tried.get(i));
        }
        hints.forEach(message::add);
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message.toString());
        if (cause != null) {
            error.initCause(cause);
        }
        return error;
    }
}
