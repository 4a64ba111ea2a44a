// The four exports of a loaded scribix.dll, found under this target's names, for the
// Windows test hosts.
#pragma once

#include <windows.h>

#include "scribix_exports.h"

// A name the DLL does not export ends the program with status 2 and a FATAL line.
ScribixExports scribixExportsOf(HMODULE library);
