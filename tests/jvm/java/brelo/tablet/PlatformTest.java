package brelo.tablet;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The platform table: which jar folder a JVM loads from, by its os.name and os.arch. */
class PlatformTest {
    @ParameterizedTest(name = "os.name {0}, os.arch {1}: {2}")
    @CsvSource({
        "Windows 11, amd64, win32-x86-64, scribix.dll, 64-bit",
        "Windows 10, x86_64, win32-x86-64, scribix.dll, 64-bit",
        "Windows 10, x86, win32-x86, scribix.dll, 32-bit",
        "Windows Server 2019, i686, win32-x86, scribix.dll, 32-bit",
        "Windows 7, i386, win32-x86, scribix.dll, 32-bit",
        "Windows XP, i486, win32-x86, scribix.dll, 32-bit",
        "Windows 2000, i586, win32-x86, scribix.dll, 32-bit",
        "WINDOWS 10, AMD64, win32-x86-64, scribix.dll, 64-bit",
        "Linux, amd64, linux-x86-64, libscribix.so, 64-bit",
        "Linux, x86_64, linux-x86-64, libscribix.so, 64-bit",
        "Linux, x86, '', '', ''",
        "Linux, i586, '', '', ''",
        "Windows 11, aarch64, '', '', ''",
        "Windows 10, arm, '', '', ''",
        "Linux, aarch64, '', '', ''",
        "Mac OS X, x86_64, '', '', ''",
        "FreeBSD, amd64, '', '', ''",
    })
    void eachPlatformMapsToItsFolderOrToNone(String osName, String osArch, String folder, String library,
            String width) {
        Platform platform = Platform.of(osName, osArch);
        assertEquals(folder.isEmpty() ? null : folder, platform == null ? null : platform.folder);
        if (platform != null) {
            assertEquals(library, platform.library);
            assertEquals(width, platform.width());
        }
    }
}
