// The desktop window for the benchmark's stand-in driver.
#include "user32.h"

extern "C" HWND GetDesktopWindow() { return reinterpret_cast<HWND>(0x10010); }
