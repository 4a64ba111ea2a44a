#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "fake_jni.h"
#include "scribix_exports.h"
#include "sim_driver.h"

namespace {

template <typename Function>
Function exportNamed(HMODULE library, const char* name) {
    FARPROC address = GetProcAddress(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "FATAL: scribix.dll does not export %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace

const ScribixExports& scribixExports() {
    static const ScribixExports exports = [] {
        HMODULE library = LoadLibraryA("scribix.dll");
        if (library == nullptr) {
            std::fprintf(stderr, "FATAL: LoadLibrary(scribix.dll) failed, error %lu\n",
                         GetLastError());
            std::exit(2);
        }
        ScribixExports found{};
        found.tabletAvailable = exportNamed<decltype(found.tabletAvailable)>(
            library, "_Java_brelo_tablet_Scribix_tabletAvailable@8");
        found.initializeTablet = exportNamed<decltype(found.initializeTablet)>(
            library, "_Java_brelo_tablet_Scribix_initializeTablet@8");
        found.closeTablet = exportNamed<decltype(found.closeTablet)>(
            library, "_Java_brelo_tablet_Scribix_closeTablet@8");
        found.readPacket = exportNamed<decltype(found.readPacket)>(
            library, "_Java_brelo_tablet_Scribix_readPacket@12");
        return found;
    }();
    return exports;
}

void resetLibraryState() {
    FakeJni jni;
    const ScribixExports& scribix = scribixExports();
    simReset();
    scribix.initializeTablet(jni.env(), nullptr);
    const SimPacket priming{kPrimingCursor, 0, 0, 0, 0, 0, 0, 0, 0};
    simQueuePackets(&priming, 1);
    FakeIntArray array{std::vector<jint>(8)};
    scribix.readPacket(jni.env(), nullptr, FakeJni::arrayRef(array));
    scribix.closeTablet(jni.env(), nullptr);
}

bool libraryStateResetsExactly() { return false; }
