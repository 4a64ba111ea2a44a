// 64-bit Windows: one calling convention, no decoration.
#include "scribix_export_names.h"

const ScribixExportNames kScribixExportNames{
    "Java_brelo_tablet_Scribix_tabletAvailable",
    "Java_brelo_tablet_Scribix_initializeTablet",
    "Java_brelo_tablet_Scribix_closeTablet",
    "Java_brelo_tablet_Scribix_readPacket",
};
