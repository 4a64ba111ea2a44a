package brelo.tablet.internal.loader;

import java.util.Locale;
import java.util.StringJoiner;

/**
 * The platforms Scribix is built for: each one's folder of native files in the jar, its
 * library's file name there, the width of the JVM that loads it, the build that makes it,
 * and whether a simulated driver is built for it. The loader chooses a folder from this
 * table, and the load error takes its words about widths and drivers from it.
 */
enum Platform {
    WINDOWS_X86("windows", "win32-x86", "scribix.dll", 32, "win32", false),
    WINDOWS_X86_64("windows", "win32-x86-64", "scribix.dll", 64, "win64", false),
    LINUX_X86_64("linux", "linux-x86-64", "libscribix.so", 64, "host", true);

    /**
     * The suffix of a platform's folder that holds the simulated driver instead of the real
     * one; only {@link #SIMULATED_JAR} has such folders.
     */
    static final String SIMULATED_SUFFIX = "-simulated";
    /** The product jar: every platform's library with its real driver. */
    static final String PRODUCT_JAR = "scribix.jar";
    /** The product jar's contents and, for each platform that has one, the simulated driver's folder. */
    static final String SIMULATED_JAR = "scribix-simulated.jar";

    /** {@code os.name} in lower case, or its first word for Windows, which has many names. */
    private final String system;
    final String folder;
    final String library;
    /** The JVM's pointer width: 32 or 64. */
    final int bits;
    /** The build (CMake preset) whose output folder holds this platform's library. */
    final String build;
    /** Whether {@link #SIMULATED_JAR} holds this platform's library with the simulated driver. */
    final boolean simulatedDriver;

    Platform(String system, String folder, String library, int bits, String build, boolean simulatedDriver) {
        this.system = system;
        this.folder = folder;
        this.library = library;
        this.bits = bits;
        this.build = build;
        this.simulatedDriver = simulatedDriver;
    }

    /** The jar folder of this platform's library with the simulated driver. */
    String simulatedFolder() {
        return folder + SIMULATED_SUFFIX;
    }

    /** The folders of the platforms that have a simulated driver, for the error that wants one elsewhere. */
    static String withSimulatedDriver() {
        StringJoiner folders = new StringJoiner(", ");
        for (Platform platform : values()) {
            if (platform.simulatedDriver) {
                folders.add(platform.folder);
            }
        }
        return folders.toString();
    }

    /** "32-bit" or "64-bit". */
    String width() {
        return bits + "-bit";
    }

    /**
     * The platform of a JVM with this {@code os.name} and {@code os.arch}, or {@code null}
     * when Scribix is not built for it. {@code os.arch} names the JVM's architecture, not the
     * machine's: a 32-bit JVM on 64-bit Windows says {@code x86}, and it can load only the
     * 32-bit DLL.
     */
    static Platform of(String osName, String osArch) {
        String system = isWindows(osName) ? "windows" : osName.toLowerCase(Locale.ROOT);
        int bits = jvmBits(osArch);
        for (Platform platform : values()) {
            if (platform.system.equals(system) && platform.bits == bits) {
                return platform;
            }
        }
        return null;
    }

    /** The Windows platform whose DLL a JVM with this {@code os.arch} loads, or {@code null}. */
    static Platform windowsFor(String osArch) {
        return of("Windows", osArch);
    }

    static boolean isWindows(String osName) {
        return osName != null && osName.toLowerCase(Locale.ROOT).startsWith("windows");
    }

    /** 32 or 64 for the names the JDKs give the two x86 architectures in {@code os.arch}, else 0. */
    private static int jvmBits(String osArch) {
        switch (osArch.toLowerCase(Locale.ROOT)) {
            case "x86": case "i386": case "i486": case "i586": case "i686":
                return 32;
            case "amd64": case "x86_64":
                return 64;
            default:
                return 0;
        }
    }
}
