// What the Linux tablet tests need to map a packet to the screen, as the X server and the
// driver a JVM loaded report it. Both go on standard output, one line:
//
//   linux-tablet-x-facts screen
//       screen <width> <height>          the X screen's size in pixels (DISPLAY's first)
//   linux-tablet-x-facts default-context <libscribix-wintab32.so>
//       default-context out <lcOutOrgX> <lcOutOrgY> <lcOutExtX> <lcOutExtY>
//                       sys <lcSysOrgX> <lcSysOrgY> <lcSysExtX> <lcSysExtY>
//       or "default-context none" when the driver answers no default system context
//
// The library is the copy the jar's loader extracted for a JVM, so the context is the one
// that JVM's library opened from. The driver opens a connection of its own for the
// question; nothing else is asked of it. Exit status 1 when the display or the library
// cannot be opened, 2 for bad usage.
#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>

#include "wintab.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s screen | default-context <libscribix-wintab32.so>\n", program);
    return 2;
}

int printScreen() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "cannot open the display\n");
        xcb_disconnect(connection);
        return 1;
    }
    const xcb_screen_t& screen = *xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    std::printf("screen %u %u\n", screen.width_in_pixels, screen.height_in_pixels);
    xcb_disconnect(connection);
    return 0;
}

int printDefaultContext(const char* library) {
    void* wintab = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (wintab == nullptr) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    const auto info = reinterpret_cast<decltype(&WTInfoA)>(dlsym(wintab, "WTInfoA"));
    if (info == nullptr) {
        std::fprintf(stderr, "%s exports no WTInfoA\n", library);
        return 1;
    }
    LOGCONTEXTA context{};
    if (info(WTI_DEFSYSCTX, 0, &context) == 0) {
        std::printf("default-context none\n");
        return 0;
    }
    std::printf("default-context out %d %d %d %d sys %d %d %d %d\n", context.lcOutOrgX,
                context.lcOutOrgY, context.lcOutExtX, context.lcOutExtY, context.lcSysOrgX,
                context.lcSysOrgY, context.lcSysExtX, context.lcSysExtY);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "screen") == 0) {
        return printScreen();
    }
    if (argc == 3 && std::strcmp(argv[1], "default-context") == 0) {
        return printDefaultContext(argv[2]);
    }
    return usage(argv[0]);
}
