/*
 * Keeps windows in a bottom-to-top list and answers which surface lies under a point. Stacking
 * changes take a window's entry out and put it back elsewhere, while map and surface changes edit
 * it in place. Both at and find build their answer through targetOf, so they agree on when a
 * window counts as having a surface.
 */
#include "x_window_stack.h"

#include <algorithm>

namespace x_window_stack {

namespace {

Target targetOf(const Window& window) {
    // A surface may be recorded before the window is mapped; it stays hidden until both hold. The
    // id is still filled in, so only surface 0 marks the miss.
    if (!window.mapped || window.surface == 0) {
        return Target{window.id, 0, 0, 0};
    }
    return Target{window.id, window.surface, window.x + window.border, window.y + window.border};
}

}  // namespace

void WindowStack::add(const Window& window) {
    // Dropping an older entry first keeps ids unique, which the lookups by id rely on; a window
    // added again moves to the top.
    remove(window.id);
    windows_.push_back(window);
}

void WindowStack::remove(uint32_t id) {
    std::erase_if(windows_, [id](const Window& window) { return window.id == id; });
}

void WindowStack::configure(uint32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                            int32_t border, uint32_t aboveSibling) {
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [id](const Window& window) { return window.id == id; });
    if (found == windows_.end()) {
        return;
    }
    Window window = *found;
    window.x = x;
    window.y = y;
    window.width = width;
    window.height = height;
    window.border = border;
    windows_.erase(found);
    // Searched only after the erase, which invalidates iterators and shifts positions. A window
    // named as its own sibling is no longer found and goes to the bottom.
    auto sibling =
        std::find_if(windows_.begin(), windows_.end(),
                     [aboveSibling](const Window& other) { return other.id == aboveSibling; });
    // A sibling we do not know (0 included) puts it at the bottom, as X says "no sibling".
    windows_.insert(sibling == windows_.end() ? windows_.begin() : sibling + 1, window);
}

void WindowStack::raise(uint32_t id) {
    const Window* known = window(id);
    if (known != nullptr) {
        // The pointer leads into windows_, so the entry must be copied before remove destroys it.
        const Window copy = *known;
        remove(id);
        windows_.push_back(copy);
    }
}

void WindowStack::lower(uint32_t id) {
    const Window* known = window(id);
    if (known != nullptr) {
        const Window copy = *known;
        remove(id);
        windows_.insert(windows_.begin(), copy);
    }
}

void WindowStack::setMapped(uint32_t id, bool mapped) {
    for (Window& window : windows_) {
        if (window.id == id) {
            window.mapped = mapped;
            if (!mapped) {
                window.surface = 0;
            }
        }
    }
}

void WindowStack::setSurface(uint32_t id, uint32_t surface) {
    for (Window& window : windows_) {
        if (window.id == id) {
            window.surface = surface;
        } else if (window.surface == surface) {
            window.surface = 0;  // an id Xwayland has taken back and given to another window
        }
    }
}

void WindowStack::surfaceDestroyed(uint32_t surface) {
    for (Window& window : windows_) {
        if (window.surface == surface) {
            window.surface = 0;
        }
    }
}

Target WindowStack::at(int32_t fixedX, int32_t fixedY) const {
    // Reverse order meets the topmost window first, so the first hit wins.
    for (auto window = windows_.rbegin(); window != windows_.rend(); ++window) {
        const Target target = targetOf(*window);
        if (target.surface == 0) {
            continue;
        }
        // Widened to 64 bits because a pixel value times 256 can overflow int32_t. With x 10,
        // border 2 and width 100, left is 3072 and fixedX hits from 3072 to 28671; the far edge,
        // 28672, is outside.
        const int64_t left = int64_t{target.originX} * 256;
        const int64_t top = int64_t{target.originY} * 256;
        if (fixedX >= left && fixedX < left + int64_t{window->width} * 256 && fixedY >= top &&
            fixedY < top + int64_t{window->height} * 256) {
            return target;
        }
    }
    return Target{};
}

Target WindowStack::find(uint32_t id) const {
    const Window* known = window(id);
    return known != nullptr ? targetOf(*known) : Target{};
}

const Window* WindowStack::window(uint32_t id) const {
    for (const Window& window : windows_) {
        if (window.id == id) {
            return &window;
        }
    }
    return nullptr;
}

}  // namespace x_window_stack
