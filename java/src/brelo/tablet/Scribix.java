package brelo.tablet;

import brelo.tablet.internal.loader.NativeLoader;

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
 * <p>On Windows, a driver may move its packets through window messages even to a context
 * that polls, as this one does, and then only threads that take messages get any. Wine's
 * {@code wintab32} does: every packet passes a hidden window of the thread that loaded
 * {@code WINTAB32.dll} (the thread that first used this class), and the pen is read on the
 * thread that called {@link #initializeTablet()}. Java threads take no window messages, so
 * under Wine {@link #readPacket(int[])} keeps returning {@code false} while the pen moves.
 * What the drivers of tablet makers need is not known; the Wintab interface lets a driver
 * queue packets for polling without any message.
 *
 * <h2 id="native-library">The native library</h2>
 *
 * <p>Initializing this class loads the native library from the first of these places that
 * applies:
 *
 * <ol>
 *   <li>the file, or the folder holding {@code scribix.dll} ({@code libscribix.so} on
 *       Linux), that the system property {@code scribix.library.path} names; nothing else
 *       is tried when it is set, and a failure there is reported as such;
 *   <li>the copy in this jar for the JVM's platform, chosen by {@code os.name} and
 *       {@code os.arch}, the JVM's width and not the machine's: {@code win32-x86} for a
 *       32-bit Windows JVM ({@code os.arch} {@code x86}, {@code i386}, {@code i486},
 *       {@code i586} or {@code i686}), {@code win32-x86-64} for a 64-bit one
 *       ({@code amd64} or {@code x86_64}), {@code linux-x86-64} for a 64-bit Linux JVM
 *       (the library with the X Input driver, for real pen tablets). With the system
 *       property {@code scribix.driver=simulated} it is {@code linux-x86-64-simulated}
 *       instead, the library with the simulated driver, which {@code scribix-simulated.jar}
 *       holds and {@code scribix.jar} does not: asked of jars without it, loading fails
 *       with an error that names the jar to use. On the class path both jars may be
 *       there, in either order: the folder comes whole from the first jar that holds it,
 *       of those of the first jar's build (on the module path the JVM takes one jar of the
 *       module, and only its folders count). When the jar is a folder, the file is
 *       loaded in place. Otherwise it is copied, with the other files of its platform
 *       folder, into a per-user cache folder and loaded from there:
 *       <ul>
 *         <li>the cache folder is the one that the system property {@code scribix.cache.dir}
 *             names; else {@code %LOCALAPPDATA%\Scribix} on Windows, and
 *             {@code $XDG_CACHE_HOME/scribix} or {@code ~/.cache/scribix} elsewhere; and
 *             where no home folder is known (a relative {@code user.home}, such as the
 *             {@code ?} that the JDK gives a user without a passwd entry), the folder
 *             {@code scribix-<user>} in {@code java.io.tmpdir};
 *         <li>inside it, the folder {@code <version>-<platform>-<12 hex digits of the files'
 *             digests>} holds the files, each checked against the SHA-256 digest that the
 *             jar lists for it before the library is loaded: a copy that does not match is
 *             replaced, never loaded;
 *         <li>on POSIX systems the folders are the user's own (mode 0700); a folder that
 *             another user owns or can write to is refused, as is a cache folder inside
 *             one that any user can write unless that one is sticky (as {@code /tmp} is),
 *             and a cached file of that kind is replaced. The user is the owner of a file
 *             the process has just made, not the {@code user.name} property;
 *         <li>a file lock in the folder lets several JVMs start at once: one writes, the
 *             others wait (at most a minute) and then find the files in place. Class
 *             loaders of one JVM wait likewise, but a native library is loaded by one class
 *             loader of a JVM only: any other gets the error, which says so;
 *         <li>no JVM removes a folder, its own or another version's, so programs that ship
 *             different versions of Scribix share the cache without undoing each other's
 *             work. Deleting the cache folder while no Scribix program runs clears it;
 *       </ul>
 *   <li>only when the jar holds nothing for this platform, {@code System.loadLibrary("scribix")},
 *       which looks in the folders of {@code java.library.path}.
 * </ol>
 *
 * <p>{@code scribix.dll} imports the Wintab driver {@code WINTAB32.dll}, which the tablet's
 * driver installs; without it the DLL does not load. On Linux {@code libscribix.so} binds
 * the driver libraries {@code libscribix-wintab32.so} and {@code libscribix-user32.so}
 * beside itself, before anything in {@code LD_LIBRARY_PATH}; a Scribix driver loaded into
 * the process before from another folder is refused, by name.
 *
 * <p>When the library cannot be loaded, the first use of this class throws one
 * {@link UnsatisfiedLinkError} whose message names {@code os.name} and {@code os.arch}, the
 * platforms the jar holds, each place tried with the reason it failed, and hints for the
 * known causes (a cache folder that cannot be written, belongs to another user, can be
 * written by others or is mounted {@code noexec}, a DLL of the other width than the JVM's, a
 * missing {@code WINTAB32.dll}); its {@linkplain Throwable#getCause()
 * cause} is the JVM's own {@code UnsatisfiedLinkError} where there is one. As for any class
 * whose initialization failed, the JVM answers every later use of this class with a
 * {@link NoClassDefFoundError} ("Could not initialize class brelo.tablet.Scribix"), so a
 * program that wants to carry on without a tablet catches the first error.
 *
 * <p>JDK 24 and later warn about, or deny, loading native libraries unless the command line
 * grants native access: {@code --enable-native-access=brelo.tablet} on the module path,
 * {@code --enable-native-access=ALL-UNNAMED} on the class path. A denied load ends in an
 * {@link IllegalCallerException} that says so.
 */
public final class Scribix {
    static {
        NativeLoader.load();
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
}
