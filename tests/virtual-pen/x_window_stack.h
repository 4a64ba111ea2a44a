// The top-level X windows of a rootless Xwayland as its window manager sees them: where
// each is, which is above which, and which Wayland surface Xwayland gave it (the
// WL_SURFACE_ID message). Our compositor asks it which surface is under the pen. Free of
// X and Wayland, so that tests can build a stack by hand.
#pragma once

#include <cstdint>
#include <vector>

namespace x_window_stack {

struct Window {
    uint32_t id = 0;
    int32_t x = 0;  // the outer corner, border included, in root (and output) pixels
    int32_t y = 0;
    int32_t width = 0;  // the inside, without the border
    int32_t height = 0;
    int32_t border = 0;
    bool mapped = false;
    uint32_t surface = 0;  // the wl_surface's protocol id in Xwayland's connection; 0: none
};

// A window's surface and where its inside starts: the origin of surface-local coordinates.
struct Target {
    uint32_t window = 0;
    uint32_t surface = 0;  // 0: no surface there
    int32_t originX = 0;
    int32_t originY = 0;
};

class WindowStack {
public:
    // A new window goes on top of its siblings, as X stacks it.
    void add(const Window& window);
    void remove(uint32_t id);
    // ConfigureNotify: the new geometry, and the sibling it now lies just above (0: the
    // bottom of the stack).
    void configure(uint32_t id, int32_t x, int32_t y, int32_t width, int32_t height, int32_t border,
                   uint32_t aboveSibling);
    void raise(uint32_t id);
    void lower(uint32_t id);
    // Xwayland destroys a window's surface when the window is unmapped, and makes a new
    // one, with a new WL_SURFACE_ID, when it is mapped again.
    void setMapped(uint32_t id, bool mapped);
    void setSurface(uint32_t id, uint32_t surface);
    // The surface was destroyed on the Wayland side (that may come before the X side says
    // the window was unmapped).
    void surfaceDestroyed(uint32_t surface);

    // The topmost mapped window with a surface whose inside holds the point (in wl_fixed,
    // 1/256 pixel). Windows without a surface (InputOnly ones, or one whose surface has
    // not come yet) take no part: no surface of theirs could get the pen's events.
    Target at(int32_t fixedX, int32_t fixedY) const;
    // Where that window's surface is now; surface 0 when it has none or is gone.
    Target find(uint32_t id) const;
    const Window* window(uint32_t id) const;

private:
    std::vector<Window> windows_;  // bottom to top
};

}  // namespace x_window_stack
