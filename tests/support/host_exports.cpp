/*
 * Ties the tests to the library linked into the same program: the export table holds plain
 * function addresses, and a reset closes the context and then overwrites the library's state with
 * its initial value.
 */
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

#include "brelo_tablet_Scribix.h"
#include "scribix_exports.h"
#include "sim_driver.h"
#include "tablet.h"

const ScribixExports& scribixExports() {
    static const ScribixExports exports{
        &Java_brelo_tablet_Scribix_tabletAvailable,
        &Java_brelo_tablet_Scribix_initializeTablet,
        &Java_brelo_tablet_Scribix_closeTablet,
        &Java_brelo_tablet_Scribix_readPacket,
    };
    return exports;
}

void resetLibraryState() {
    closeContext();
    tabletState = kInitialTabletState;
}

bool libraryStateResetsExactly() { return true; }

void* highAddressBlock(std::size_t bytes) {
    // A hint far above 4 GiB; the kernel may place the block elsewhere, and the caller
    // checks where it landed.
    void* const hint = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5C1B00000000));
    void* block = mmap(hint, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, which is not null, so a null test here would hand the
    // caller an unusable address.
    if (block == MAP_FAILED) {
        std::fprintf(stderr, "FATAL: mmap of %zu bytes failed\n", bytes);
        std::exit(2);
    }
    return block;
}
