package brelo.tablet;

import java.nio.file.Path;
import java.nio.file.Paths;

/** The jars and native files of the host build, as the test command names them. */
public final class BuiltFiles {
    /** scribix.jar, the product. */
    public static final Path PRODUCT_JAR = file("scribix.productJar");
    /** scribix-simulated.jar: the product's contents and the simulated driver. */
    public static final Path SIMULATED_JAR = file("scribix.simulatedJar");
    public static final Path SOURCES_JAR = file("scribix.sourcesJar");
    public static final Path JAVADOC_JAR = file("scribix.javadocJar");
    /** The file holding the date the build gave the jars' entries, in seconds since 1970. */
    public static final Path SOURCE_DATE = file("scribix.sourceDate");
    /** Each Windows build's scribix.dll; "/scribix.dll" for a build that was not made. */
    public static final Path WIN32_DLL = file("scribix.win32Dll");
    public static final Path WIN64_DLL = file("scribix.win64Dll");
    /** The folder of the X Input driver's libscribix-wintab32.so and libscribix-user32.so. */
    public static final Path XINPUT_DRIVER = file("scribix.xinputDriver");
    /** The release laid out for Maven: a repository's folder. */
    public static final Path MAVEN_RELEASE = file("scribix.mavenRelease");
    /** The source tree the build was made from. */
    public static final Path SOURCE_DIR = file("scribix.sourceDir");

    private BuiltFiles() {}

    /** Whether the Windows build of this DLL was made. */
    public static boolean made(Path dll) {
        return !dll.toString().equals("/scribix.dll");
    }

    private static Path file(String property) {
        return Paths.get(System.getProperty(property, ""));
    }
}
