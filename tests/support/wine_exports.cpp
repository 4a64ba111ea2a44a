/*
 * Binds the tests to scribix.dll, loaded on first use, and works on its state through the exported
 * calls alone. A reset therefore plays a whole small session against the simulated driver:
 * initialize, one queued packet, one read, close.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "fake_jni.h"
#include "scribix_exports.h"
#include "scribix_exports_of.h"
#include "sim_driver.h"

const ScribixExports& scribixExports() {
    // The initialiser of a static runs once, so later calls reuse the library loaded by the first.
    static const ScribixExports exports = [] {
        HMODULE library = LoadLibraryA("scribix.dll");
        if (library == nullptr) {
            std::fprintf(stderr, "FATAL: LoadLibrary(scribix.dll) failed, error %lu\n",
                         GetLastError());
            std::exit(2);
        }
        return scribixExportsOf(library);
    }();
    return exports;
}

void resetLibraryState() {
    FakeJni jni;
    const ScribixExports& scribix = scribixExports();
    // The driver is emptied first, so that nothing an earlier test queued is read along with the
    // priming packet.
    simReset();
    scribix.initializeTablet(jni.env(), nullptr);
    const SimPacket priming{kPrimingCursor, 0, 0, 0, 0, 0, 0, 0, 0};
    simQueuePackets(&priming, 1);
    FakeIntArray array{std::vector<jint>(8)};
    scribix.readPacket(jni.env(), nullptr, FakeJni::arrayRef(array));
    scribix.closeTablet(jni.env(), nullptr);
}

bool libraryStateResetsExactly() { return false; }

void* highAddressBlock(std::size_t bytes) {
    // Top-down: the highest free addresses, far above 4 GiB in a 64-bit process.
    void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN,
                               PAGE_READWRITE);
    if (block == nullptr) {
        std::fprintf(stderr, "FATAL: VirtualAlloc of %zu bytes failed, error %lu\n", bytes,
                     GetLastError());
        std::exit(2);
    }
    return block;
}
