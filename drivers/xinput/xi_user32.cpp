// USER32's GetDesktopWindow beside the X Input driver. The driver opens its context on
// no window, so any fixed handle that is not null will do.
#include <cstdint>

#include "user32.h"

extern "C" __attribute__((visibility("default"))) HWND GetDesktopWindow() {
    constexpr uintptr_t kDesktop = 0x10010;
    return reinterpret_cast<HWND>(kDesktop);
}
