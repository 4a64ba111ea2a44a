// The simulated USER32 of the Linux host: only the desktop window, which the simulated
// driver's state holds so that one reset restores everything.
#include "sim_driver.h"
#include "user32.h"

extern "C" __attribute__((visibility("default"))) HWND GetDesktopWindow() {
    return simDesktopWindow();
}
