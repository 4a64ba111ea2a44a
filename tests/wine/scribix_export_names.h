// The names under which scribix.dll exports the four native methods on this target, as a
// Windows JVM looks them up (scribix_export_names-<target>.cpp).
#pragma once

struct ScribixExportNames {
    const char* tabletAvailable;
    const char* initializeTablet;
    const char* closeTablet;
    const char* readPacket;
};

extern const ScribixExportNames kScribixExportNames;
