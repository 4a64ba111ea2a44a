/*
 * Turns a loaded module into a table of callable pointers, taking each name from
 * kScribixExportNames and each pointer type from the field it fills. A table that is returned has
 * no null among those four fields.
 */
#include "scribix_exports_of.h"

#include <cstdio>
#include <cstdlib>

#include "scribix_export_names.h"

namespace {

// Function cannot be deduced from the arguments, so each call names it, and nothing checks it
// against the export's real signature.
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

ScribixExports scribixExportsOf(HMODULE library) {
    const ScribixExportNames& names = kScribixExportNames;
    ScribixExports found{};
    found.tabletAvailable =
        exportNamed<decltype(found.tabletAvailable)>(library, names.tabletAvailable);
    found.initializeTablet =
        exportNamed<decltype(found.initializeTablet)>(library, names.initializeTablet);
    found.closeTablet = exportNamed<decltype(found.closeTablet)>(library, names.closeTablet);
    found.readPacket = exportNamed<decltype(found.readPacket)>(library, names.readPacket);
    return found;
}
