package brelo.tablet;

import java.io.File;

/**
 * Pen-tablet input through the Wintab driver: position, pressure calibrated per cursor,
 * and orientation of the newest packet the driver queued.
 *
 * <h2>Calling order</h2>
 *
 * <ol>
 *   <li>{@link #tabletAvailable()} (optional) tells whether a driver answers at all;
 *   <li>{@link #initializeTablet()} opens the tablet context;
 *   <li>{@link #readPacket(int[])}, called repeatedly (from a timer, every few
 *       milliseconds), reports the newest packet;
 *   <li>{@link #closeTablet()} closes the context when the program no longer wants pen
 *       input.
 * </ol>
 *
 * <p>One context is open at most: initializing again closes the previous context first,
 * and {@link #closeTablet()} may be called any number of times. {@link TabletPacket}
 * gives the array that {@code readPacket} fills named accessors and a pressure fraction.
 *
 * <h2>Threads</h2>
 *
 * <p>The native state (the open context and its packet buffer) is one process-wide record
 * without a lock of its own. The four methods are {@code static synchronized}, so they all
 * hold the lock of this class: calls from several threads are safe and run one at a time.
 * No method waits for the pen; each returns as soon as the driver has answered.
 *
 * <h2>The native library</h2>
 *
 * <p>Initializing this class loads the native library with
 * {@code System.loadLibrary("scribix")}: the JVM looks for {@code scribix.dll} on Windows
 * and {@code libscribix.so} on Linux in the folders of the system property
 * {@code java.library.path} (set it with {@code -Djava.library.path=<folder>}). On Windows
 * {@code scribix.dll} comes in two widths, and a JVM loads only its own: a 64-bit JVM
 * ({@code os.arch} {@code amd64}) needs the 64-bit DLL, a 32-bit JVM ({@code x86}) the
 * 32-bit one. Both import the Wintab driver {@code WINTAB32.dll}, which the tablet's
 * driver installs; without it the DLL does not load. On Linux {@code libscribix.so} finds
 * the driver library {@code libwintab32.so} and {@code libuser32.so} beside itself.
 *
 * <p>When the library cannot be loaded, the first use of this class throws an
 * {@link UnsatisfiedLinkError} whose message names the file that was looked for, the
 * folders of {@code java.library.path} and, when the file was found, why it did not load
 * (a DLL of the other width than the JVM's is named as such); its
 * {@linkplain Throwable#getCause() cause} is the JVM's own {@code UnsatisfiedLinkError}.
 * As for any class whose initialization failed, the JVM answers every later use of this
 * class with a {@link NoClassDefFoundError} ("Could not initialize class
 * brelo.tablet.Scribix"), so a program that wants to carry on without a tablet catches the
 * first error.
 */
public final class Scribix {
    /** The name handed to {@code System.loadLibrary}. */
    private static final String LIBRARY = "scribix";

    static {
        try {
            System.loadLibrary(LIBRARY);
        } catch (UnsatisfiedLinkError notLoaded) {
            // An Error leaves the static initializer as it is, not wrapped in
            // ExceptionInInitializerError, so the caller sees this message first.
            throw explainLoadFailure(notLoaded);
        }
    }

    private Scribix() {}

    /**
     * Returns whether a Wintab driver answers. It asks the driver about itself and opens
     * nothing, so it works with or without an open context.
     *
     * @return {@code true} when a driver answers, {@code false} when none does
     */
    public static synchronized native boolean tabletAvailable();

    /**
     * Opens the tablet context from the driver's default system context, closing any
     * context opened before, and sizes the packet buffer to the driver's queue (at most
     * 128 packets; a longer queue is read in batches).
     *
     * @throws ScribixException with the message {@code "Could not initialize tablet."} when
     *     the driver refuses the context, delivers no default context, reports a negative
     *     queue size, or the packet buffer cannot be allocated; no context is open
     *     afterwards (the one opened before is closed too)
     */
    public static synchronized native void initializeTablet() throws ScribixException;

    /**
     * Closes the tablet context. It does nothing when none is open, so it is safe to call
     * before {@link #initializeTablet()}, after a failed one, and more than once.
     */
    public static synchronized native void closeTablet();

    /**
     * Takes every packet the driver queued since the previous call and copies the newest
     * one into {@code packet[0..7]}.
     *
     * <table class="striped">
     *   <caption>The elements written</caption>
     *   <thead>
     *     <tr><th scope="col">Index</th><th scope="col">Value</th></tr>
     *   </thead>
     *   <tbody>
     *     <tr><th scope="row">0</th><td>x, in the context's output coordinates</td></tr>
     *     <tr><th scope="row">1</th><td>y, likewise</td></tr>
     *     <tr><th scope="row">2</th><td>z, likewise (0 on tablets without a z axis)</td></tr>
     *     <tr><th scope="row">3</th><td>pressure above the active base; negative below it</td></tr>
     *     <tr><th scope="row">4</th><td>the span that goes with that base: the most element 3
     *       is meant to reach</td></tr>
     *     <tr><th scope="row">5</th><td>azimuth, as the driver reports it (tenths of a degree on
     *       common drivers)</td></tr>
     *     <tr><th scope="row">6</th><td>altitude, likewise</td></tr>
     *     <tr><th scope="row">7</th><td>the cursor number of the packet: which tool on which
     *       tablet</td></tr>
     *   </tbody>
     * </table>
     *
     * <p>The base is the cursor's press mark while its tip (the normal-pressure button) is
     * down, and the minimum of the pressure axis otherwise; the span is the axis maximum
     * minus the base. So {@code packet[3] / (double) packet[4]} is a pressure fraction: 0
     * to 1 in the usual case, negative below the press mark, above 1 on drivers whose
     * pressure exceeds the axis maximum, and meaningless when the span is 0 or less (a
     * device without a pressure axis). {@link TabletPacket#pressureFraction()} clamps it to
     * 0..1.
     *
     * <p>An array shorter than eight elements is left as it is (the packet is taken all
     * the same, and the result is still {@code true}); elements from index 8 on are never
     * written. With no packet waiting nothing is written and the call allocates nothing.
     *
     * @param packet the array to fill, usually {@code new int[TabletPacket.ARRAY_LENGTH]},
     *     reused from call to call
     * @return {@code true} when a packet was taken, {@code false} when none was waiting
     * @throws ScribixException with the message {@code "Packet read error."} when no
     *     context is open; the array is left as it is
     * @throws NullPointerException with the message {@code "packet array is null"} when
     *     {@code packet} is {@code null} and a context is open; the queue is drained first,
     *     so the packets waiting are gone
     */
    public static synchronized native boolean readPacket(int[] packet) throws ScribixException;

    /** Says what was looked for, where, and what the JVM answered. */
    private static UnsatisfiedLinkError explainLoadFailure(UnsatisfiedLinkError notLoaded) {
        String fileName = System.mapLibraryName(LIBRARY);
        String searchPath = System.getProperty("java.library.path", "");
        File found = null;
        for (String folder : searchPath.split(File.pathSeparator, -1)) {
            File candidate = new File(folder.isEmpty() ? "." : folder, fileName);
            if (candidate.isFile()) {
                found = candidate;
                break;
            }
        }
        String message;
        if (found == null) {
            message = "Could not load the Scribix native library: System.loadLibrary(\"" + LIBRARY
                    + "\") looks for " + fileName + " in the folders of java.library.path, and none"
                    + " of them holds it. java.library.path=" + searchPath
                    + ". Put " + fileName + " in one of those folders, or start Java with"
                    + " -Djava.library.path=<the folder that holds it>.";
        } else {
            message = "Could not load the Scribix native library " + found.getAbsolutePath()
                    + ", found through java.library.path=" + searchPath + ": " + notLoaded.getMessage();
            String osArch = System.getProperty("os.arch");
            String wrongWidth = LibraryFile.wrongWidth(found.toPath(), osArch);
            if (wrongWidth != null) {
                message += ". " + wrongWidth;
            } else if (fileName.endsWith(".dll")) {
                message += ". scribix.dll needs the Wintab driver WINTAB32.dll, which the tablet's"
                        + " driver installs, and a JVM of its own width: the 32-bit DLL a 32-bit"
                        + " JVM (os.arch x86), the 64-bit DLL a 64-bit JVM (amd64); this one is "
                        + osArch + ".";
            }
        }
        UnsatisfiedLinkError explained = new UnsatisfiedLinkError(message);
        explained.initCause(notLoaded);
        return explained;
    }
}
