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
