package brelo.tablet;

import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * Finds the native library and loads it, trying the places in the order that the
 * {@link Scribix} class documentation gives ("The native library"). The jar's copies are
 * kept in the {@link NativeCache}; when nothing loads, the {@link LoadReport} says what was
 * tried and why each place failed.
 */
final class NativeLoader {
    static final String LIBRARY = "scribix";
    /** System properties a user may set. */
    static final String LIBRARY_PATH_PROPERTY = "scribix.library.path";
    static final String CACHE_DIR_PROPERTY = "scribix.cache.dir";
    /** {@code simulated}: the simulated driver's platform folder instead of the real one. */
    static final String DRIVER_PROPERTY = "scribix.driver";
    static final String SIMULATED = "simulated";

    /**
     * What the loader reads of its surroundings and how it loads, so that tests can give it
     * another platform or jar. {@link #SYSTEM} is the JVM's own.
     */
    interface Host {
        String property(String name);

        String environment(String name);

        URL resource(String name);

        void load(String absolutePath);

        void loadLibrary(String name);

        String mapLibraryName(String name);
    }

    static final Host SYSTEM = new Host() {
        @Override
        public String property(String name) {
            return System.getProperty(name);
        }

        @Override
        public String environment(String name) {
            return System.getenv(name);
        }

        @Override
        public URL resource(String name) {
            return NativeLoader.class.getResource(name);
        }

        @Override
        public void load(String absolutePath) {
            System.load(absolutePath);
        }

        @Override
        public void loadLibrary(String name) {
            System.loadLibrary(name);
        }

        @Override
        public String mapLibraryName(String name) {
            return System.mapLibraryName(name);
        }
    };

    private NativeLoader() {}

    /** Loads the library the JVM's way; see the class comment. */
    static void load() {
        load(SYSTEM);
    }

    static void load(Host host) {
        LoadReport report = new LoadReport(host);
        String explicit = host.property(LIBRARY_PATH_PROPERTY);
        if (explicit != null && !explicit.isEmpty()) {
            loadExplicit(host, explicit, report);
            return;
        }

        JarNatives natives = readNatives(host, report);
        Platform platform = Platform.of(report.osName, report.osArch);
        String folder = platform == null ? null : platform.folder;
        String driver = host.property(DRIVER_PROPERTY);
        if (driver != null && !driver.isEmpty()) {
            if (!driver.equals(SIMULATED)) {
                report.failed(DRIVER_PROPERTY + "=" + driver, "the one driver to choose is \"" + SIMULATED
                        + "\"; leave it unset for the tablet's own");
                throw report.error(null);
            }
            folder = folder == null ? null : folder + Platform.SIMULATED_SUFFIX;
        }
        if (natives != null && folder != null && natives.folders().containsKey(folder)) {
            loadFromJar(host, natives, folder, platform.library, report);
            return;
        }
        if (platform == null) {
            report.note(report.osName + " on " + report.osArch + " is not a platform Scribix is built for.");
        } else if (natives != null) {
            report.note("This jar holds no native library for " + folder + ".");
        }
        loadFromLibraryPath(host, report);
    }

    /** The jar's list of native files, or {@code null} when it has none (or it cannot be read). */
    private static JarNatives readNatives(Host host, LoadReport report) {
        URL list = host.resource(JarNatives.LIST);
        if (list == null) {
            return null;
        }
        try {
            JarNatives natives = JarNatives.read(list);
            report.held(natives.folders().keySet());
            return natives;
        } catch (IOException unreadable) {
            report.note("The jar's " + JarNatives.LIST + " could not be read: " + LoadReport.describe(unreadable) + ".");
            return null;
        }
    }

    // ---- 1. the explicit file or folder ----

    private static void loadExplicit(Host host, String explicit, LoadReport report) {
        Path named = Paths.get(explicit).toAbsolutePath();
        Path file = Files.isDirectory(named) ? named.resolve(host.mapLibraryName(LIBRARY)) : named;
        String place = LIBRARY_PATH_PROPERTY + "=" + explicit + " (" + file + ")";
        if (!Files.isRegularFile(file)) {
            report.failed(place, "no such file");
            throw report.error(null);
        }
        tryLoad(host, file, place, report);
    }

    // ---- 2. the jar's copy for this platform ----

    private static void loadFromJar(Host host, JarNatives natives, String folder, String library, LoadReport report) {
        String resource = JarNatives.resource(folder, library);
        URL url = host.resource(resource);
        if (url == null || !natives.folders().get(folder).containsKey(library)) {
            report.failed("the jar's " + resource, "listed in " + JarNatives.LIST + " but not in the jar");
            throw report.error(null);
        }
        if (url.getProtocol().equals("file")) {
            // A build tree or an IDE: the files are already plain files side by side.
            Path inPlace;
            try {
                inPlace = Paths.get(url.toURI());
            } catch (URISyntaxException | IllegalArgumentException notAPath) {
                report.failed(url.toString(), "not a file path: " + LoadReport.describe(notAPath));
                throw report.error(null);
            }
            tryLoad(host, inPlace, "the jar's folder " + inPlace.getParent(), report);
            return;
        }
        // Loaded with the folder's lock held, so no other JVM replaces a file meanwhile.
        try (NativeCache.Extracted cached = NativeCache.extract(host, natives, folder, report)) {
            tryLoad(host, cached.file(library), "the cache folder " + cached.file(library).getParent(), report);
        }
    }

    // ---- 3. java.library.path ----

    private static void loadFromLibraryPath(Host host, LoadReport report) {
        try {
            host.loadLibrary(LIBRARY);
        } catch (UnsatisfiedLinkError notLoaded) {
            String fileName = host.mapLibraryName(LIBRARY);
            String searchPath = host.property("java.library.path");
            searchPath = searchPath == null ? "" : searchPath;
            Path found = null;
            for (String folder : searchPath.split(File.pathSeparator, -1)) {
                Path candidate = Paths.get(folder.isEmpty() ? "." : folder, fileName);
                if (Files.isRegularFile(candidate)) {
                    found = candidate.toAbsolutePath();
                    break;
                }
            }
            String place = "System.loadLibrary(\"" + LIBRARY + "\")";
            if (found == null) {
                report.failed(place, "it looks for " + fileName + " in the folders of java.library.path, and"
                        + " none of them holds it. java.library.path=" + searchPath + ". Put " + fileName
                        + " in one of those folders, or start Java with -Djava.library.path=<the folder that"
                        + " holds it>");
            } else {
                report.failed(place, found + ", found through java.library.path=" + searchPath + ": "
                        + notLoaded.getMessage());
                report.hintFor(found, notLoaded);
            }
            throw report.error(notLoaded);
        } catch (IllegalCallerException denied) {
            throw nativeAccessDenied(denied);
        }
    }

    // ---- loading ----

    private static void tryLoad(Host host, Path file, String place, LoadReport report) {
        try {
            host.load(file.toAbsolutePath().toString());
        } catch (UnsatisfiedLinkError notLoaded) {
            report.failed(place, file + ": " + notLoaded.getMessage());
            report.hintFor(file, notLoaded);
            throw report.error(notLoaded);
        } catch (IllegalCallerException denied) {
            throw nativeAccessDenied(denied);
        }
    }

    /**
     * JDK 24 and later restrict {@code System.load} (JEP 472): a library cannot grant itself
     * native access, so the error says which flag the user's command line needs.
     */
    static IllegalCallerException nativeAccessDenied(IllegalCallerException denied) {
        String module = NativeLoader.class.getModule().isNamed()
                ? NativeLoader.class.getModule().getName() : "ALL-UNNAMED";
        return new IllegalCallerException("The JVM denied Scribix native access,"
                + " which loading its native library needs. Start Java with --enable-native-access=" + module
                + " (on the module path the module is brelo.tablet; on the class path ALL-UNNAMED), or add"
                + " \"Enable-Native-Access: ALL-UNNAMED\" to the manifest of an executable jar. The JVM said: "
                + denied.getMessage(), denied);
    }
}
