// The one Win32 window function the library calls (USER32.dll).
#pragma once

#include "wintab.h"

extern "C" HWND WINTAB_API GetDesktopWindow();
