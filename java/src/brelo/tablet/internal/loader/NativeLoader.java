package brelo.tablet.internal.loader;

import java.io.File;
import java.io.IOException;
import java.net.URISyntaxException;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Set;

/**
 * Finds the native library and loads it, trying the places in the order that the
 * {@link brelo.tablet.Scribix} class documentation gives ("The native library"). The jar's copies are
 * kept in the {@link NativeCache}; when nothing loads, the {@link LoadReport} says what was
 * tried and why each place failed.
 */
public final class NativeLoader {
    static final String LIBRARY = "scribix";
    /** System properties a user may set. */
    static final String LIBRARY_PATH_PROPERTY = "scribix.library.path";
    static final String CACHE_DIR_PROPERTY = "scribix.cache.dir";
    /**
     * {@code simulated}: the simulated driver's platform folder instead of the real one,
     * which only {@link Platform#SIMULATED_JAR} holds.
     */
    static final String DRIVER_PROPERTY = "scribix.driver";
    static final String SIMULATED = "simulated";

    /**
     * What the loader reads of its surroundings and how it loads, so that tests can give it
     * another platform or jar. {@link #SYSTEM} is the JVM's own.
     */
    interface Host {
        String property(String name);

        String environment(String name);

        /**
         * Every copy of the resource {@code name} (from the root, with a leading slash) that
         * this library's classes see, in the order their class loader searches.
         */
        List<URL> resources(String name) throws IOException;

        void load(String absolutePath);

        void loadLibrary(String name);

        String mapLibraryName(String name);

        /**
         * The files mapped into this process (on Linux, the paths {@code /proc/self/maps}
         * names); none where that cannot be told.
         */
        List<Path> mappedFiles();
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
        public List<URL> resources(String name) throws IOException {
            if (NativeLoader.class.getModule().isNamed()) {
                // The JVM takes one jar of a module name, and its natives are that jar's.
                URL own = NativeLoader.class.getResource(name);
                return own == null ? List.of() : List.of(own);
            }
            // On the class path, each jar with a list: scribix.jar and scribix-simulated.jar
            // may both be there, in either order.
            ClassLoader loader = NativeLoader.class.getClassLoader();
            return Collections.list(loader == null ? ClassLoader.getSystemResources(name.substring(1))
                    : loader.getResources(name.substring(1)));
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

        @Override
        public List<Path> mappedFiles() {
            Path maps = Paths.get("/proc/self/maps");
            if (!Files.isReadable(maps)) {
                return List.of();
            }
            try {
                // address perms offset dev inode path: the path is the sixth field, when there is one.
                return Files.readAllLines(maps).stream().map(line -> line.split("\\s+", 6))
                        .filter(fields -> fields.length == 6 && fields[5].startsWith("/"))
                        .map(fields -> Paths.get(fields[5])).distinct().toList();
            } catch (IOException unreadable) {
                return List.of();
            }
        }
    };

    private NativeLoader() {}

    /** Loads the library the JVM's way; see the class comment. */
    public static void load() {
        load(SYSTEM);
    }

    static void load(Host host) {
        LoadReport report = new LoadReport(host);
        String explicit = host.property(LIBRARY_PATH_PROPERTY);
        if (explicit != null && !explicit.isEmpty()) {
            loadExplicit(host, explicit, report);
            return;
        }

        List<JarNatives> lists = readNatives(host, report);
        Platform platform = Platform.of(report.osName, report.osArch);
        String folder = platform == null ? null : platform.folder;
        String driver = host.property(DRIVER_PROPERTY);
        if (driver != null && !driver.isEmpty()) {
            if (!driver.equals(SIMULATED)) {
                report.failed(DRIVER_PROPERTY + "=" + driver, "the one driver to choose is \"" + SIMULATED
                        + "\"; leave it unset for the tablet's own");
                throw report.error(null);
            }
            if (platform != null && !lists.isEmpty() && holding(lists, platform.simulatedFolder()).isEmpty()) {
                // Not java.library.path instead: whatever library it holds, it is not the
                // driver that was asked for.
                report.failed(DRIVER_PROPERTY + "=" + SIMULATED, platform.simulatedDriver
                        ? "this jar holds no simulated driver. " + Platform.SIMULATED_JAR + " holds it, with all"
                                + " that " + Platform.PRODUCT_JAR + " holds: put it in place of " + Platform.PRODUCT_JAR
                        : "Scribix has no simulated driver for " + platform.folder + "; " + Platform.SIMULATED_JAR
                                + " holds one for " + Platform.withSimulatedDriver() + " only");
                throw report.error(null);
            }
            folder = folder == null ? null : platform.simulatedFolder();
        }
        JarNatives natives = folder == null ? null : choose(lists, folder, report);
        if (natives != null) {
            report.held(natives.folders().keySet());
            loadFromJar(host, natives, folder, platform.library, report);
            return;
        }
        if (platform == null) {
            report.note(report.osName + " on " + report.osArch + " is not a platform Scribix is built for.");
        } else if (!lists.isEmpty()) {
            report.note("This jar holds no native library for " + folder + ".");
        }
        loadFromLibraryPath(host, report);
    }

    /**
     * The lists of native files that the class path holds, in its order; none when no jar
     * has one (or none can be read). The first one's folders are the ones the error names.
     */
    private static List<JarNatives> readNatives(Host host, LoadReport report) {
        List<JarNatives> lists = new ArrayList<>();
        try {
            for (URL list : host.resources(JarNatives.LIST)) {
                lists.add(JarNatives.read(list));
            }
        } catch (IOException unreadable) {
            report.note("The jar's " + JarNatives.LIST + " could not be read: " + LoadReport.describe(unreadable) + ".");
            return List.of();
        }
        if (!lists.isEmpty()) {
            report.held(lists.get(0).folders().keySet());
        }
        return lists;
    }

    private static List<JarNatives> holding(List<JarNatives> lists, String folder) {
        return lists.stream().filter(natives -> natives.folders().containsKey(folder)).toList();
    }

    /**
     * The list whose jar gives {@code folder}, or {@code null} when none holds it: the first
     * that holds it of those that agree with the first list on every folder both hold. The
     * class loader takes the classes from the first jar too, so the product's own folder
     * comes with them, and a jar of another build, whose library may not fit those classes,
     * is passed over. When only such jars hold the folder, the error says so.
     */
    private static JarNatives choose(List<JarNatives> lists, String folder, LoadReport report) {
        List<JarNatives> holding = holding(lists, folder);
        if (holding.isEmpty()) {
            return null;
        }
        JarNatives first = lists.get(0);
        for (JarNatives natives : holding) {
            if (natives.disagreement(first) == null) {
                return natives;
            }
        }
        JarNatives other = holding.get(0);
        report.failed(other.list().toString(), "it holds " + folder + ", but it is of another build than the"
                + " first jar on the class path, " + first.list() + ": the two list other files for "
                + other.disagreement(first) + ". Put jars of one build on the class path");
        throw report.error(null);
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
        if (!natives.folders().get(folder).containsKey(library)) {
            report.failed("the jar's " + resource, "not listed in " + JarNatives.LIST);
            throw report.error(null);
        }
        if (natives.list().getProtocol().equals("file")) {
            // A build tree or an IDE: the files are already plain files side by side.
            Path inPlace;
            try {
                inPlace = Paths.get(natives.file(folder, library).toURI());
            } catch (IOException | URISyntaxException | IllegalArgumentException notAPath) {
                report.failed(natives.list() + " and " + resource, "not a file path: " + LoadReport.describe(notAPath));
                throw report.error(null);
            }
            tryLoad(host, inPlace, "the jar's folder " + inPlace.getParent(), report);
            return;
        }
        // Loaded with the folder's lock held, so no other JVM replaces a file meanwhile.
        try (NativeCache.Extracted cached = NativeCache.extract(host, natives, folder, report)) {
            String place = "the cache folder " + cached.file(library).getParent();
            refuseAnotherDriver(host, natives.folders().get(folder).keySet(), library, cached.file(library).getParent(),
                    place, report);
            tryLoad(host, cached.file(library), place, report);
        }
    }

    /**
     * The library binds the driver files beside it by their names (a DT_NEEDED each, found
     * through its run path), and a process maps one file under each name: a driver of that
     * name loaded before, from another folder (another Scribix, a class loader of its own),
     * would answer in place of the one this folder holds, which the cache checked. So that
     * is refused, with the path of the one already there, rather than run.
     */
    private static void refuseAnotherDriver(Host host, Set<String> folderFiles, String library, Path folder,
            String place, LoadReport report) {
        for (Path mapped : host.mappedFiles()) {
            String name = mapped.getFileName() == null ? "" : mapped.getFileName().toString();
            if (!name.equals(library) && folderFiles.contains(name) && !folder.equals(mapped.getParent())) {
                report.failed(place, "another Scribix driver, " + mapped + ", is loaded in this process already,"
                        + " and the library would be bound to it instead of the " + name + " beside it. A process"
                        + " runs one Scribix driver: load Scribix once, from one jar");
                throw report.error(null);
            }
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
