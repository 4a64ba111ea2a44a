// What the Linux tablet tests need to map a packet to the screen, as the X server and the
// driver a JVM loaded report it. Both go on standard output, one line:
//
//   linux-tablet-x-facts screen
//       screen <width> <height>          the X screen's size in pixels (DISPLAY's first)
//   linux-tablet-x-facts default-context <libscribix-wintab32.so>
//       default-context out <lcOutOrgX> <lcOutOrgY> <lcOutExtX> <lcOutExtY>
//                       sys <lcSysOrgX> <lcSysOrgY> <lcSysExtX> <lcSysExtY>
//       or "default-context none" when the driver answers no default system context
//   linux-tablet-x-facts picture <file> <x> <y> <width> <height>
//       writes what the root window shows in that rectangle (on a Xinerama desktop, what
//       every screen shows there) to <file>, a binary PPM (P6), and prints "picture <file>"
//
// The library is the copy the jar's loader extracted for a JVM, so the context is the one
// that JVM's library opened from. The driver opens a connection of its own for the
// question; nothing else is asked of it. Exit status 1 when the display or the library
// cannot be opened, 2 for bad usage.
#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wintab.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s screen | default-context <libscribix-wintab32.so>"
                         " | picture <file> <x> <y> <width> <height>\n", program);
    return 2;
}

// DISPLAY's connection; null, having said so, when it cannot be opened.
xcb_connection_t* connectToTheDisplay() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "cannot open the display\n");
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

int printScreen() {
    xcb_connection_t* connection = connectToTheDisplay();
    if (connection == nullptr) {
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

// The root's pixels, 24-bit TrueColor in 32-bit pixels (the dummy driver's), in bands of rows
// so that no reply grows too large.
int writePicture(const char* file, int x, int y, int width, int height) {
    xcb_connection_t* connection = connectToTheDisplay();
    if (connection == nullptr) {
        return 1;
    }
    const xcb_screen_t& screen = *xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    const int band = 64;
    for (int top = 0; top < height; top += band) {
        const int rows = top + band <= height ? band : height - top;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y + top), static_cast<uint16_t>(width),
                          static_cast<uint16_t>(rows), ~0u),
            nullptr);
        if (reply == nullptr || xcb_get_image_data_length(reply) < width * rows * 4) {
            std::fprintf(stderr, "GetImage of %dx%d+%d+%d failed\n", width, rows, x, y + top);
            std::free(reply);
            xcb_disconnect(connection);
            return 1;
        }
        const unsigned char* pixels = xcb_get_image_data(reply);
        for (int i = 0; i < width * rows; i++) {   // B, G, R, unused
            unsigned char* out = &rgb[(static_cast<size_t>(top) * width + i) * 3];
            out[0] = pixels[i * 4 + 2];
            out[1] = pixels[i * 4 + 1];
            out[2] = pixels[i * 4];
        }
        std::free(reply);
    }
    xcb_disconnect(connection);
    FILE* out = std::fopen(file, "wb");
    if (out == nullptr) {
        std::perror(file);
        return 1;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(file);
        return 1;
    }
    std::printf("picture %s\n", file);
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
    if (argc == 7 && std::strcmp(argv[1], "picture") == 0) {
        return writePicture(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    }
    return usage(argv[0]);
}
