// 32-bit Windows: standard-call decoration, a leading underscore and the argument bytes.
#include "scribix_export_names.h"

const ScribixExportNames kScribixExportNames{
    "_Java_brelo_tablet_Scribix_tabletAvailable@8",
    "_Java_brelo_tablet_Scribix_initializeTablet@8",
    "_Java_brelo_tablet_Scribix_closeTablet@8",
    "_Java_brelo_tablet_Scribix_readPacket@12",
};
