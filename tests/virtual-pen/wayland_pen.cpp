// wayland-pen: the smallest Wayland compositor that gives Xwayland a real pen tablet. The
// nested compositors of GNOME and KDE cannot carry a pen on these machines (none passes
// the tablet's proximity on, or any tablet at all), so the tests bring their own.
//
// Usage: wayland-pen --socket NAME --pen-device FIFO --ready FILE --xwayland-log FILE
//                    [--output WxH] [--window WxH+X+Y] [--xwayland PROGRAM]
//
// - It offers wl_compositor, wl_shm, one wl_output (1024 × 768 unless --output says
//   otherwise), a wl_seat with no capabilities and zwp_tablet_manager_v2 with one tablet
//   that has a pen and an eraser, on the socket NAME in $XDG_RUNTIME_DIR. It shows
//   nothing: every buffer is released and every frame done at once.
// - It starts Xwayland rootless on its own connection (WAYLAND_SOCKET), and is Xwayland's
//   window manager on the -wm connection, as every compositor with Xwayland is: it
//   redirects the top-level windows (without that Xwayland gives them no surfaces),
//   grants what clients ask of their windows, and keeps where each top-level window is
//   and which surface it has (x_window_stack.h). With --window it makes one window of its
//   own there, white, named "Virtual pen window".
// - The pen: it reads the evdev frames that `virtual-pen --device FIFO` writes, as a
//   compositor reads a kernel tablet, and passes each on to the surface under the pen
//   (tablet_relay.h says how). Every tablet event it sends goes to standard error.
// - When Xwayland is ready (and the window has its surface), it writes FILE: NAME='value'
//   lines with DISPLAY, XWAYLAND_PID and, with --window, PEN_WINDOW (its id) and
//   PEN_WINDOW_X, _Y, _WIDTH, _HEIGHT (its inside, in root pixels, as X has it).
// - It ends on SIGTERM or SIGINT, and when Xwayland ends; it ends Xwayland before it ends
//   itself (SIGTERM, then SIGKILL after 5 s), and Xwayland is its only child. Exit status: 0 when
//   told to end, 1 when Xwayland ended or something failed, 2 for bad usage.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-server.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pen_tablet.h"
#include "tablet-unstable-v2-server-protocol.h"
#include "tablet_relay.h"
#include "x_window_stack.h"

namespace {

using tablet_relay::Tool;
using tablet_relay::ToolEvent;

// The tablet's objects in one client: what get_tablet_seat made. Each pointer is cleared
// when the client destroys that object.
struct TabletSeat {
    wl_resource* seat = nullptr;
    wl_resource* tablet = nullptr;
    wl_resource* pen = nullptr;
    wl_resource* eraser = nullptr;
};

// The pointers refer to strings in argv, which live as long as the process, so nothing is copied
// or freed. A null pointer means the option was not given, which is how parseArguments finds a
// missing one. windowGeometry has a meaning only when window is true.
struct Options {
    const char* socket = nullptr;
    const char* penDevice = nullptr;
    const char* ready = nullptr;
    const char* xwaylandLog = nullptr;
    const char* xwayland = "Xwayland";
    tablet_relay::Output output{1024, 768};
    bool window = false;
    x_window_stack::Window windowGeometry;
};

// What the callbacks share. They run one at a time from the loop in main, so there is no locking,
// but a callback can find a field not yet set or already cleared: x, xwaylandClient and
// xwaylandPid are tested before use for that reason.
struct Compositor {
    Options options;
    wl_display* display = nullptr;
    wl_event_loop* loop = nullptr;
    bool quit = false;
    int exitStatus = 0;

    // Zero while there is no child: before the fork and again once childEnded has reaped it. Each
    // kill is guarded by "> 0", because kill with pid 0 would signal this process's own group, and
    // with the -1 of a failed fork nearly every process of the user.
    pid_t xwaylandPid = 0;
    wl_client* xwaylandClient = nullptr;
    wl_listener xwaylandGone{};
    // Our end of the window manager's socket pair. It is kept here from startXwayland until
    // Xwayland names its display, when startWindowManager hands it to xcb.
    int wmSocket = -1;
    wl_event_source* displayWatch = nullptr;
    std::string displayDigits;
    std::string displayName;  // ":N" once Xwayland is ready

    // Null until startWindowManager runs, and null again after drainXEvents finds the connection
    // broken. checkReady and drainXEvents do nothing while it is null.
    xcb_connection_t* x = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t surfaceIdAtom = 0;
    xcb_window_t penWindow = 0;
    x_window_stack::WindowStack windows;
    std::map<uint32_t, xcb_window_t> surfaceIdsToCome;  // WL_SURFACE_ID before its surface
    bool readyWritten = false;

    // A list, not a vector: every tablet object keeps the address of its TabletSeat as user data,
    // and a list leaves the addresses of its other elements alone when one is added or removed.
    std::list<TabletSeat> tabletSeats;
    int penDevice = -1;
    // Bytes read from the FIFO that do not yet make a whole input_event. penReadable keeps them
    // here until a later read brings the rest.
    std::vector<unsigned char> penBytes;
    std::optional<tablet_relay::PenRelay> relay;  // made once the options are known
};

// Global because the callbacks are registered with null user data and so get no pointer to it; the
// tablet objects, which use theirs for their TabletSeat, reach the rest of the state here too.
Compositor state;

// Lower-case and without leading zeros: 255 gives "0xff". The longest result is "0x" and eight
// digits, which fits the 16 bytes with its terminator.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

void log(const std::string& line) {
    std::fprintf(stderr, "wayland-pen: %s\n", line.c_str());
}

// For failures after which the loop cannot go on. Unlike stop, it does not wait for an orderly
// end: nothing would run the 5 s timer any more, so Xwayland gets SIGKILL at once and is not left
// behind without its compositor.
[[noreturn]] void fail(const std::string& why) {
    log(why);
    if (state.xwaylandPid > 0) {
        kill(state.xwaylandPid, SIGKILL);
    }
    std::exit(1);
}

// The timer that stop starts. If Xwayland ended in time, childEnded has already set the pid to 0
// and nothing is killed. Otherwise the kill leads to a SIGCHLD, and childEnded then lets the loop
// in main end.
int killXwayland(void*) {
    if (state.xwaylandPid > 0) {
        log("Xwayland did not end on SIGTERM in 5 s; killing it");
        kill(state.xwaylandPid, SIGKILL);
    }
    return 0;
}

// Ends the compositor once Xwayland has ended. Xwayland is asked first, and the loop goes
// on meanwhile: Xwayland may still talk to its compositor while it shuts down.
void stop(int status) {
    // The first call decides the exit status. After SIGTERM, stop(0) ends Xwayland, and childEnded
    // then calls stop(1); that second call returns here, so the status stays 0.
    if (state.quit) {
        return;
    }
    state.quit = true;
    state.exitStatus = status;
    if (state.xwaylandPid > 0) {
        kill(state.xwaylandPid, SIGTERM);
        wl_event_source* deadline = wl_event_loop_add_timer(state.loop, killXwayland, nullptr);
        wl_event_source_timer_update(deadline, 5000);
    }
}

// Wayland times are 32-bit milliseconds with no fixed starting point, so only differences count.
// The cast keeps the low 32 bits, and the value starts again from 0 after about 49.7 days of the
// steady clock.
uint32_t nowMilliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// --- what the compositor shows: nothing -------------------------------------------------

void destroyResource(wl_client*, wl_resource* resource) {
    // Destroying a resource also runs the destructor given with its implementation, so
    // surfaceDestroyed and tabletObjectDestroyed do their bookkeeping here just as they do when
    // libwayland destroys a client's objects.
    wl_resource_destroy(resource);
}

// Takes any request whose arguments are four integers: a region's add and subtract, and a
// surface's damage and damage_buffer. libwayland calls through the table for each request it
// receives, so even an ignored request needs a function in its slot.
void ignoreRegionArea(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
const struct wl_region_interface regionRequests = {
    .destroy = destroyResource, .add = ignoreRegionArea, .subtract = ignoreRegionArea};

// Object ids are counted per client, so the same number can name a surface of another client.
// Without the test, that client destroying its surface 7 would take surface 7 away from one of
// Xwayland's windows.
void surfaceDestroyed(wl_resource* surface) {
    if (wl_resource_get_client(surface) == state.xwaylandClient) {
        state.windows.surfaceDestroyed(wl_resource_get_id(surface));
    }
}

// Nothing is shown, so a buffer is free again as soon as it is attached.
void surfaceAttach(wl_client*, wl_resource*, wl_resource* buffer, int32_t, int32_t) {
    // A null buffer is a valid attach: the client takes the surface's content away, and there is
    // nothing to release.
    if (buffer != nullptr) {
        wl_buffer_send_release(buffer);
    }
}
// ... and every frame is done at once.
void surfaceFrame(wl_client* client, wl_resource* surface, uint32_t id) {
    // A callback fires once: done is sent and the object is destroyed right after. A client that
    // waits for done before it draws again would stall if this event never came.
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    if (callback == nullptr) {
        wl_resource_post_no_memory(surface);
        return;
    }
    wl_callback_send_done(callback, nowMilliseconds());
    wl_resource_destroy(callback);
}
void surfaceRegion(wl_client*, wl_resource*, wl_resource*) {}
void surfaceCommit(wl_client*, wl_resource*) {}
void surfaceNumber(wl_client*, wl_resource*, int32_t) {}
const struct wl_surface_interface surfaceRequests = {
    .destroy = destroyResource,
    .attach = surfaceAttach,
    .damage = ignoreRegionArea,
    .frame = surfaceFrame,
    .set_opaque_region = surfaceRegion,
    .set_input_region = surfaceRegion,
    .commit = surfaceCommit,
    .set_buffer_transform = surfaceNumber,
    .set_buffer_scale = surfaceNumber,
    .damage_buffer = ignoreRegionArea,
    .offset = nullptr,  // version 5; we offer 4
};

void checkReady();
void giveSurface(xcb_window_t window, uint32_t surface);

// The surface takes over the version its client bound wl_compositor with. This is one of the two
// places where a window meets its surface: here when the WL_SURFACE_ID message came first and left
// an entry in surfaceIdsToCome, in surfaceIdMessage when the surface came first.
void createSurface(wl_client* client, wl_resource* compositor, uint32_t id) {
    wl_resource* surface =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    if (surface == nullptr) {
        wl_resource_post_no_memory(compositor);
        return;
    }
    wl_resource_set_implementation(surface, &surfaceRequests, nullptr, surfaceDestroyed);
    auto waiting = state.surfaceIdsToCome.find(id);
    // The client is compared as well as the id, because the waiting ids are Xwayland's and another
    // client can create a surface with the same number.
    if (client == state.xwaylandClient && waiting != state.surfaceIdsToCome.end()) {
        // Copied out before the erase, which makes the iterator invalid.
        const xcb_window_t window = waiting->second;
        state.surfaceIdsToCome.erase(waiting);
        giveSurface(window, id);
    }
}
void createRegion(wl_client* client, wl_resource* compositor, uint32_t id) {
    wl_resource* region = wl_resource_create(client, &wl_region_interface, 1, id);
    if (region == nullptr) {
        wl_resource_post_no_memory(compositor);
        return;
    }
    wl_resource_set_implementation(region, &regionRequests, nullptr, nullptr);
}
const struct wl_compositor_interface compositorRequests = {.create_surface = createSurface,
                                                           .create_region = createRegion};

const struct wl_buffer_interface bufferRequests = {.destroy = destroyResource};
// Offset, size, stride and format are left unnamed because no pixel is ever read. The object only
// has to exist, so that a client can attach it and get its release event.
void createBuffer(wl_client* client, wl_resource* pool, uint32_t id, int32_t, int32_t, int32_t,
                  int32_t, uint32_t) {
    wl_resource* buffer = wl_resource_create(client, &wl_buffer_interface, 1, id);
    if (buffer == nullptr) {
        wl_resource_post_no_memory(pool);
        return;
    }
    wl_resource_set_implementation(buffer, &bufferRequests, nullptr, nullptr);
}
// The pool was never mapped, so a new size leaves nothing to remap.
void resizePool(wl_client*, wl_resource*, int32_t) {}
const struct wl_shm_pool_interface poolRequests = {
    .create_buffer = createBuffer, .destroy = destroyResource, .resize = resizePool};
// The memory is never read, so the descriptor is closed at once.
void createPool(wl_client* client, wl_resource* shm, uint32_t id, int32_t fd, int32_t) {
    // The handler owns the descriptor that came with the request. Closing it before the pool is
    // made means that the out-of-memory return below does not leak it either.
    close(fd);
    wl_resource* pool = wl_resource_create(client, &wl_shm_pool_interface, 1, id);
    if (pool == nullptr) {
        wl_resource_post_no_memory(shm);
        return;
    }
    wl_resource_set_implementation(pool, &poolRequests, nullptr, nullptr);
}
const struct wl_shm_interface shmRequests = {.create_pool = createPool};

// Makes the object for a client that binds a global, without user data or a destructor. It returns
// null once it has reported that memory ran out, so a caller that goes on to send events, such as
// bindShm, bindOutput or bindSeat, must test the result first.
template <typename Requests>
wl_resource* bindGlobal(wl_client* client, const wl_interface* interface, uint32_t version,
                        uint32_t id, const Requests* requests) {
    wl_resource* resource = wl_resource_create(client, interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return nullptr;
    }
    wl_resource_set_implementation(resource, requests, nullptr, nullptr);
    return resource;
}

void bindCompositor(wl_client* client, void*, uint32_t version, uint32_t id) {
    bindGlobal(client, &wl_compositor_interface, version, id, &compositorRequests);
}

void bindShm(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* shm = bindGlobal(client, &wl_shm_interface, version, id, &shmRequests);
    if (shm != nullptr) {
        wl_shm_send_format(shm, WL_SHM_FORMAT_ARGB8888);
        wl_shm_send_format(shm, WL_SHM_FORMAT_XRGB8888);
    }
}

const struct wl_output_interface outputRequests = {.release = destroyResource};
void bindOutput(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* output = bindGlobal(client, &wl_output_interface, version, id, &outputRequests);
    if (output == nullptr) {
        return;
    }
    // The size in millimetres is pixels * 25.4 / 96, written as 254 / 960 to stay in whole numbers
    // and rounded down: 1024 × 768 gives 270 × 203 mm. Sizes stop at 32767, so the product stays
    // far inside 32 bits.
    const tablet_relay::Output& size = state.options.output;
    // 96 pixels an inch, 25.4 mm an inch.
    wl_output_send_geometry(output, 0, 0, size.width * 254 / 960, size.height * 254 / 960,
                            WL_OUTPUT_SUBPIXEL_UNKNOWN, "Scribix", "Virtual output",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    // The refresh rate is in millihertz, so 60000 is 60 Hz.
    wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, size.width,
                        size.height, 60000);
    // A client may bind an older version than the one offered, and must not be sent an event its
    // version does not have. Where done exists it goes last, because it tells the client that the
    // description of the output is complete.
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) {
        wl_output_send_scale(output, 1);
    }
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) {
        wl_output_send_done(output);
    }
}

// A seat with no pointer, keyboard or touch: asking for one is the client's error.
void noCapability(wl_client*, wl_resource* seat, uint32_t) {
    // A protocol error is final: libwayland disconnects the client after it. The three get
    // requests share this function because they have the same arguments, and none of them creates
    // the object asked for.
    wl_resource_post_error(seat, WL_SEAT_ERROR_MISSING_CAPABILITY, "this seat has only a tablet");
}
const struct wl_seat_interface seatRequests = {.get_pointer = noCapability,
                                               .get_keyboard = noCapability,
                                               .get_touch = noCapability,
                                               .release = destroyResource};
void bindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* seat = bindGlobal(client, &wl_seat_interface, version, id, &seatRequests);
    if (seat == nullptr) {
        return;
    }
    // 0 means no pointer, keyboard or touch. It is sent at the bind, so a client that follows the
    // protocol never makes a request that ends in noCapability.
    wl_seat_send_capabilities(seat, 0);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) {
        wl_seat_send_name(seat, "seat0");
    }
}

// --- the tablet -------------------------------------------------------------------------

// Each tablet object's user data is the TabletSeat it belongs to; its destructor clears
// the pointer there, and the last one to go takes the record with it.
template <wl_resource* TabletSeat::*member>
void tabletObjectDestroyed(wl_resource* resource) {
    // libwayland passes a destructor nothing but the resource, so the pointer to clear is part of
    // the function's type: there is one instance for each of the four members. The objects may go
    // in any order, by request or with their client.
    auto* seat = static_cast<TabletSeat*>(wl_resource_get_user_data(resource));
    seat->*member = nullptr;
    if (seat->seat == nullptr && seat->tablet == nullptr && seat->pen == nullptr &&
        seat->eraser == nullptr) {
        // The record is found by its address, as two records could hold equal values. After this
        // line seat points to freed memory and must not be used.
        state.tabletSeats.remove_if([seat](const TabletSeat& record) { return &record == seat; });
    }
}

const struct zwp_tablet_seat_v2_interface tabletSeatRequests = {.destroy = destroyResource};
const struct zwp_tablet_v2_interface tabletRequests = {.destroy = destroyResource};
// The tool's cursor is never shown.
void setToolCursor(wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {}
const struct zwp_tablet_tool_v2_interface toolRequests = {.set_cursor = setToolCursor,
                                                          .destroy = destroyResource};

// The member chosen as template argument decides both which pointer of the record is set and which
// destructor clears it, so the two cannot disagree. The record's address becomes the object's user
// data, so the record must stay where it is. With id 0 libwayland picks a new id from the server's
// own range, as the objects that the server announces need.
template <wl_resource* TabletSeat::*member, typename Requests>
wl_resource* makeTabletObject(wl_client* client, const wl_interface* interface, int version,
                              uint32_t id, const Requests* requests, TabletSeat& seat) {
    wl_resource* resource = wl_resource_create(client, interface, version, id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return nullptr;
    }
    wl_resource_set_implementation(resource, requests, &seat, tabletObjectDestroyed<member>);
    seat.*member = resource;
    return resource;
}

// The order is the protocol's. tool_added comes first, as it tells the client that the new object
// exists; then come the type and the capabilities, and done closes the description. Only pressure
// and tilt are named, the two axes beyond position that send passes on.
template <wl_resource* TabletSeat::*member>
void announceTool(wl_client* client, TabletSeat& seat, int version, uint32_t type) {
    wl_resource* tool = makeTabletObject<member>(client, &zwp_tablet_tool_v2_interface, version, 0,
                                                 &toolRequests, seat);
    if (tool == nullptr) {
        return;
    }
    zwp_tablet_seat_v2_send_tool_added(seat.seat, tool);
    zwp_tablet_tool_v2_send_type(tool, type);
    zwp_tablet_tool_v2_send_capability(tool, ZWP_TABLET_TOOL_V2_CAPABILITY_PRESSURE);
    zwp_tablet_tool_v2_send_capability(tool, ZWP_TABLET_TOOL_V2_CAPABILITY_TILT);
    zwp_tablet_tool_v2_send_done(tool);
}

// The tablet is there from the start: the seat announces it, and its two tools, at once.
void getTabletSeat(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
    const int version = wl_resource_get_version(manager);
    // Each request gets a record of its own, also when one client asks twice; seatFor chooses
    // between them later. The wl_seat argument is unnamed because there is just one seat.
    TabletSeat& seat = state.tabletSeats.emplace_back();
    if (makeTabletObject<&TabletSeat::seat>(client, &zwp_tablet_seat_v2_interface, version, id,
                                            &tabletSeatRequests, seat) == nullptr) {
        return;
    }
    wl_resource* tablet = makeTabletObject<&TabletSeat::tablet>(client, &zwp_tablet_v2_interface,
                                                                version, 0, &tabletRequests, seat);
    if (tablet == nullptr) {
        return;
    }
    // The same sequence as for a tool: announce the object, describe it, then done. The tablet
    // goes before the tools because a tool's proximity_in names the tablet, so the client has to
    // know it by then.
    zwp_tablet_seat_v2_send_tablet_added(seat.seat, tablet);
    zwp_tablet_v2_send_name(tablet, pen_tablet::kName);
    zwp_tablet_v2_send_id(tablet, pen_tablet::kId.vendor, pen_tablet::kId.product);
    zwp_tablet_v2_send_done(tablet);
    announceTool<&TabletSeat::pen>(client, seat, version, ZWP_TABLET_TOOL_V2_TYPE_PEN);
    announceTool<&TabletSeat::eraser>(client, seat, version, ZWP_TABLET_TOOL_V2_TYPE_ERASER);
}
const struct zwp_tablet_manager_v2_interface tabletManagerRequests = {
    .get_tablet_seat = getTabletSeat, .destroy = destroyResource};
void bindTabletManager(wl_client* client, void*, uint32_t version, uint32_t id) {
    bindGlobal(client, &zwp_tablet_manager_v2_interface, version, id, &tabletManagerRequests);
}

// The surface's client's newest tablet seat that still has that tool and the tablet.
TabletSeat* seatFor(wl_client* client, Tool tool) {
    // New records are added at the end, so walking backwards finds the newest first. A record is
    // passed over when its client has destroyed the tool asked for or the tablet, because
    // proximity_in needs both.
    for (auto seat = state.tabletSeats.rbegin(); seat != state.tabletSeats.rend(); ++seat) {
        wl_resource* toolObject = tool == Tool::pen ? seat->pen : seat->eraser;
        if (toolObject != nullptr && seat->tablet != nullptr &&
            wl_resource_get_client(toolObject) == client) {
            return &*seat;
        }
    }
    return nullptr;
}

// Looks an id up among Xwayland's objects, null if it is not a live surface. The id alone proves
// little, as it may name an object of another kind or be in use again after its surface went;
// comparing both the interface and the request table shows that the object was made by
// createSurface.
wl_resource* xwaylandSurface(uint32_t id) {
    if (state.xwaylandClient == nullptr) {
        return nullptr;
    }
    wl_resource* surface = wl_client_get_object(state.xwaylandClient, id);
    return surface != nullptr &&
                   wl_resource_instance_of(surface, &wl_surface_interface, &surfaceRequests)
               ? surface
               : nullptr;
}

// Logged before the tool is looked up, so the log also holds events that reach nobody, each
// followed by a line that says so.
void send(const ToolEvent& event) {
    log("sent " + tablet_relay::describe(event));
    TabletSeat* seat =
        state.xwaylandClient != nullptr ? seatFor(state.xwaylandClient, event.tool) : nullptr;
    if (seat == nullptr) {
        log("  (no tablet tool to send it to)");
        return;
    }
    wl_resource* tool = event.tool == Tool::pen ? seat->pen : seat->eraser;
    // Pressure, buttons and frame times are unsigned in the protocol, hence the casts. Motion and
    // tilt are passed on below as they are, and the protocol takes them as wl_fixed_t, in steps of
    // 1/256: a position of 10 pixels has to arrive here as 2560.
    const auto first = static_cast<uint32_t>(event.first);
    const auto second = static_cast<uint32_t>(event.second);
    using Kind = ToolEvent::Kind;
    switch (event.kind) {
        case Kind::proximityIn: {
            // The event carries a surface id, not a pointer, and the client can have destroyed
            // that surface since. proximity_in cannot be sent without a surface, so it is left out
            // then.
            wl_resource* surface = xwaylandSurface(event.surface);
            if (surface != nullptr) {
                zwp_tablet_tool_v2_send_proximity_in(tool, wl_display_next_serial(state.display),
                                                     seat->tablet, surface);
            }
            break;
        }
        case Kind::proximityOut: zwp_tablet_tool_v2_send_proximity_out(tool); break;
        case Kind::motion: zwp_tablet_tool_v2_send_motion(tool, event.first, event.second); break;
        case Kind::pressure: zwp_tablet_tool_v2_send_pressure(tool, first); break;
        case Kind::tilt: zwp_tablet_tool_v2_send_tilt(tool, event.first, event.second); break;
        case Kind::down:
            zwp_tablet_tool_v2_send_down(tool, wl_display_next_serial(state.display));
            break;
        case Kind::up: zwp_tablet_tool_v2_send_up(tool); break;
        case Kind::button:
            zwp_tablet_tool_v2_send_button(tool, wl_display_next_serial(state.display), first,
                                           second);
            break;
        case Kind::frame: zwp_tablet_tool_v2_send_frame(tool, first); break;
    }
}

// The pen's FIFO: whole input_events, as the pen writes them a frame at a time.
int penReadable(int fd, uint32_t, void*) {
    // Read until the FIFO is empty, up to 64 events a turn. The descriptor is non-blocking, so
    // EAGAIN is the normal way out of the loop, and only other errors, EINTR apart, end the
    // program.
    unsigned char bytes[64 * sizeof(input_event)];
    for (;;) {
        const ssize_t got = read(fd, bytes, sizeof bytes);
        if (got <= 0) {
            if (got < 0 && errno != EAGAIN && errno != EINTR) {
                fail(std::string("cannot read the pen device: ") + std::strerror(errno));
            }
            break;
        }
        state.penBytes.insert(state.penBytes.end(), bytes, bytes + got);
    }
    // Counts the bytes of whole events handed to the relay. With input_events of 24 bytes, 60
    // waiting bytes give two events and used ends at 48; the last 12 bytes stay in penBytes for
    // the next call. used never passes the size, so the unsigned subtraction below cannot wrap.
    std::size_t used = 0;
    std::vector<ToolEvent> sent;
    for (; state.penBytes.size() - used >= sizeof(input_event); used += sizeof(input_event)) {
        // Copied out rather than cast, because nothing guarantees that a byte buffer is aligned
        // for an input_event.
        input_event event;
        std::memcpy(&event, state.penBytes.data() + used, sizeof event);
        state.relay->read(event, sent);
    }
    state.penBytes.erase(state.penBytes.begin(), state.penBytes.begin() + static_cast<long>(used));
    for (const ToolEvent& event : sent) {
        send(event);
    }
    return 0;
}

// --- the window manager -----------------------------------------------------------------

void giveSurface(xcb_window_t window, uint32_t surface) {
    // Both orders of arrival end here, from createSurface and from surfaceIdMessage. The surface
    // of the pen window can be the last thing the ready file waits for, hence the call to
    // checkReady.
    state.windows.setSurface(window, surface);
    log("window " + hex(window) + " has surface " + std::to_string(surface));
    checkReady();
}

// The X message and the Wayland request travel on different sockets, so either can come first. If
// surface 31 is named before it exists, 31 is stored with its window, and createSurface picks the
// entry up when object 31 is made.
void surfaceIdMessage(xcb_window_t window, uint32_t surface) {
    if (xwaylandSurface(surface) != nullptr) {
        giveSurface(window, surface);
    } else {
        state.surfaceIdsToCome[surface] = window;  // Xwayland's Wayland requests are on their way
    }
}

// Called when a window is unmapped, destroyed or moved away from the root. An entry left behind
// could hand a later surface that got the same id to a window that no longer expects it. The map
// is keyed by surface, so it has to be searched by value.
void forgetSurfacesToCome(xcb_window_t window) {
    std::erase_if(state.surfaceIdsToCome,
                  [window](const auto& waiting) { return waiting.second == window; });
}

// The values are given by position, so they must keep to the order of Window's fields. The X
// coordinates are signed 16-bit numbers: a window may start left of the root or above it.
void addWindow(xcb_window_t window, int16_t x, int16_t y, uint16_t width, uint16_t height,
               uint16_t border, bool mapped) {
    state.windows.add(x_window_stack::Window{window, x, y, width, height, border, mapped, 0});
}

// Grants what a client asks of its window, as it asked: this manager places nothing.
void configureAsAsked(const xcb_configure_request_event_t& request) {
    // X wants one value for each bit set in the mask, in the order of the bits from the lowest up,
    // with no gaps. The tests below follow that order: a request for width and height alone gives
    // values[0] = width and values[1] = height. Seven slots are enough for the seven bits tested.
    uint32_t values[7];
    int count = 0;
    const uint16_t mask = request.value_mask;
    if (mask & XCB_CONFIG_WINDOW_X) values[count++] = static_cast<uint32_t>(request.x);
    if (mask & XCB_CONFIG_WINDOW_Y) values[count++] = static_cast<uint32_t>(request.y);
    if (mask & XCB_CONFIG_WINDOW_WIDTH) values[count++] = request.width;
    if (mask & XCB_CONFIG_WINDOW_HEIGHT) values[count++] = request.height;
    if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[count++] = request.border_width;
    if (mask & XCB_CONFIG_WINDOW_SIBLING) values[count++] = request.sibling;
    if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values[count++] = request.stack_mode;
    // The server left the window as it was and sent us the request instead, so without this call
    // nothing would change. The window stack is not touched here: the ConfigureNotify that follows
    // brings the values that took effect.
    xcb_configure_window(state.x, request.window, mask, values);
}

void handleXEvent(const xcb_generic_event_t& event) {
    // The top bit only says that a client sent the event with SendEvent. Masked off, a client
    // message that arrives as 161 is handled as 33, its real type.
    switch (event.response_type & 0x7f) {
        // Type 0 is an error for a request sent without asking for its outcome. Clients can
        // destroy a window while our request about it is on its way, so an error is logged and the
        // manager goes on.
        case 0: {
            const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
            log("X error " + std::to_string(error.error_code) + " for request " +
                std::to_string(error.major_code) + " on " + hex(error.resource_id));
            break;
        }
        case XCB_CREATE_NOTIFY: {
            const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            // Only children of the root are recorded. A window is created unmapped, so it goes in
            // as such, and a later MapNotify marks it as shown.
            if (created.parent == state.root) {
                addWindow(created.window, created.x, created.y, created.width, created.height,
                          created.border_width, false);
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& configured = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            // event is the window through which the notice was selected. The root means that it
            // came by our SubstructureNotify, which is about top-level windows. above_sibling is
            // the window directly below this one and gives its place in the stack; none means the
            // bottom.
            if (configured.event == state.root) {
                state.windows.configure(configured.window, configured.x, configured.y,
                                        configured.width, configured.height,
                                        configured.border_width, configured.above_sibling);
                checkReady();
            }
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& mapped = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (mapped.event == state.root) {
                state.windows.setMapped(mapped.window, true);
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& unmapped = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (unmapped.event == state.root) {
                state.windows.setMapped(unmapped.window, false);
                forgetSurfacesToCome(unmapped.window);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (destroyed.event == state.root) {
                state.windows.remove(destroyed.window);
                forgetSurfacesToCome(destroyed.window);
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& reparented = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (reparented.event != state.root) {
                break;
            }
            // The window now lies inside another one and is no longer top-level, so it leaves the
            // stack together with any surface id still waiting for it.
            if (reparented.parent != state.root) {
                state.windows.remove(reparented.window);
                forgetSurfacesToCome(reparented.window);
                break;
            }
            // The window came back to the root. The event gives its new place but not its size, so
            // the server is asked; the reply is null if the window has gone since. It goes in as
            // unmapped because X unmaps a mapped window before moving it to another parent and
            // maps it again afterwards, which brings a MapNotify.
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
                state.x, xcb_get_geometry(state.x, reparented.window), nullptr);
            if (geometry != nullptr) {
                addWindow(reparented.window, geometry->x, geometry->y, geometry->width,
                          geometry->height, geometry->border_width, false);
            }
            std::free(geometry);
            break;
        }
        // With the redirect in force, a client's attempt to map a top-level window arrives here as
        // a request, and the window stays hidden until the manager maps it.
        case XCB_MAP_REQUEST:
            xcb_map_window(state.x, reinterpret_cast<const xcb_map_request_event_t&>(event).window);
            break;
        case XCB_CONFIGURE_REQUEST:
            configureAsAsked(reinterpret_cast<const xcb_configure_request_event_t&>(event));
            break;
        // The stack mode goes out without a sibling, which makes it relative to all the others:
        // above means the top of the stack, below the bottom.
        case XCB_CIRCULATE_REQUEST: {
            const auto& request = reinterpret_cast<const xcb_circulate_request_event_t&>(event);
            const uint32_t mode =
                request.place == XCB_PLACE_ON_TOP ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW;
            xcb_configure_window(state.x, request.window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
            break;
        }
        case XCB_CIRCULATE_NOTIFY: {
            const auto& circulated = reinterpret_cast<const xcb_circulate_notify_event_t&>(event);
            if (circulated.event == state.root) {
                circulated.place == XCB_PLACE_ON_TOP ? state.windows.raise(circulated.window)
                                                     : state.windows.lower(circulated.window);
            }
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
            // With format 32 the data is five 32-bit numbers, and the first is the id of the
            // wl_surface in Xwayland's connection to this compositor.
            if (message.type == state.surfaceIdAtom && message.format == 32) {
                surfaceIdMessage(message.window, message.data.data32[0]);
            }
            break;
        }
        default: break;
    }
}

// Takes every X event that has come, also those xcb read while it waited for a reply.
void drainXEvents() {
    if (state.x == nullptr) {
        return;
    }
    // xcb allocates each event and leaves it to the caller to free. A handler that waits for a
    // reply can make xcb queue further events meanwhile, and the loop takes those too. main also
    // calls this before every sleep, because events already in xcb's queue no longer make the
    // descriptor readable.
    while (xcb_generic_event_t* event = xcb_poll_for_event(state.x)) {
        handleXEvent(*event);
        std::free(event);
    }
    // A null event means either an empty queue or a broken connection, so the two are told apart
    // here. x is cleared so that main does not disconnect it a second time.
    if (xcb_connection_has_error(state.x) != 0) {
        log("the window manager's connection to Xwayland broke");
        xcb_disconnect(state.x);
        state.x = nullptr;
        stop(1);
        return;
    }
    // xcb buffers requests. Without the flush, the answers the handlers just gave could stay in
    // this process while the loop sleeps.
    xcb_flush(state.x);
}

int xReadable(int, uint32_t, void*) {
    drainXEvents();
    return 0;
}

// Waits for the server's answer. The 0 passed as only_if_exists makes the server create an atom it
// does not know yet. The result is 0, which is no atom, when there is no reply.
xcb_atom_t internAtom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        state.x, xcb_intern_atom(state.x, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

// parseGeometry keeps the numbers within 32767, so the casts to 16 bits lose nothing. The map
// request takes effect directly: the redirect applies to other clients, not to the manager's own
// connection. The window has no border.
void makePenWindow(const xcb_screen_t& screen) {
    const x_window_stack::Window& want = state.options.windowGeometry;
    state.penWindow = xcb_generate_id(state.x);
    const uint32_t background = screen.white_pixel;
    xcb_create_window(state.x, XCB_COPY_FROM_PARENT, state.penWindow, state.root,
                      static_cast<int16_t>(want.x), static_cast<int16_t>(want.y),
                      static_cast<uint16_t>(want.width), static_cast<uint16_t>(want.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual, XCB_CW_BACK_PIXEL,
                      &background);
    static const char title[] = "Virtual pen window";
    xcb_change_property(state.x, XCB_PROP_MODE_REPLACE, state.penWindow, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, sizeof title - 1, title);
    xcb_map_window(state.x, state.penWindow);
}

// Xwayland is ready: become its window manager. Redirecting the top-level windows is
// what makes Xwayland give each a surface; SubstructureRedirect is what brings the
// WL_SURFACE_ID messages that say which.
void startWindowManager() {
    // xcb_connect_to_fd returns an object even when it fails, so success has to be asked for with
    // xcb_connection_has_error.
    state.x = xcb_connect_to_fd(state.wmSocket, nullptr);
    state.wmSocket = -1;  // xcb owns it now
    if (xcb_connection_has_error(state.x) != 0) {
        fail("cannot connect to Xwayland as its window manager");
    }
    const xcb_screen_t& screen = *xcb_setup_roots_iterator(xcb_get_setup(state.x)).data;
    state.root = screen.root;
    state.surfaceIdAtom = internAtom("WL_SURFACE_ID");
    // The Composite extension expects a client to state its version before it uses anything else.
    // The answer itself is not needed, so the reply is just freed.
    std::free(xcb_composite_query_version_reply(state.x, xcb_composite_query_version(state.x, 0, 4),
                                                nullptr));
    xcb_composite_redirect_subwindows(state.x, state.root, XCB_COMPOSITE_REDIRECT_MANUAL);
    const uint32_t events =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // X lets only one client select SubstructureRedirect on a window and refuses the next. The
    // checked request waits for that verdict; unchecked, the refusal would turn up later as one
    // more logged X error.
    xcb_generic_error_t* refused = xcb_request_check(
        state.x,
        xcb_change_window_attributes_checked(state.x, state.root, XCB_CW_EVENT_MASK, &events));
    if (refused != nullptr) {
        std::free(refused);
        fail("another window manager has Xwayland's root window");
    }
    // Windows made before we watched (none, normally: we are Xwayland's first client).
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(state.x, xcb_query_tree(state.x, state.root), nullptr);
    // The children come from the bottom of the stack to the top, and are added in that order.
    if (tree != nullptr) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(state.x, xcb_get_geometry(state.x, children[i]), nullptr);
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                state.x, xcb_get_window_attributes(state.x, children[i]), nullptr);
            // Either reply is null if the window went away after the tree was read, and then it is
            // skipped. Freeing a null pointer does nothing.
            if (geometry != nullptr && attributes != nullptr) {
                addWindow(children[i], geometry->x, geometry->y, geometry->width, geometry->height,
                          geometry->border_width, attributes->map_state == XCB_MAP_STATE_VIEWABLE);
            }
            std::free(geometry);
            std::free(attributes);
        }
        std::free(tree);
    }
    if (state.options.window) {
        makePenWindow(screen);
    }
    xcb_flush(state.x);
    wl_event_loop_add_fd(state.loop, xcb_get_file_descriptor(state.x), WL_EVENT_READABLE, xReadable,
                         nullptr);
    // Without --window everything is in place now, so the ready file is written here. With it, the
    // pen window's surface is normally still to come, and giveSurface asks again.
    checkReady();
}

// --- Xwayland ---------------------------------------------------------------------------

void writeReadyFile() {
    // Runs once, from checkReady, whose tests must have passed: displayName is set and, with
    // --window, the pen window has its surface. On display 1 the first line is DISPLAY=':1', so a
    // shell can read the file as assignments.
    std::string text = "DISPLAY='" + state.displayName +
                       "'\nXWAYLAND_PID=" + std::to_string(state.xwaylandPid) + "\n";
    std::string summary =
        "Xwayland " + std::to_string(state.xwaylandPid) + " on " + state.displayName;
    if (state.options.window) {
        const x_window_stack::Target target = state.windows.find(state.penWindow);
        const x_window_stack::Window& window = *state.windows.window(state.penWindow);
        char lines[256];
        std::snprintf(lines, sizeof lines,
                      "PEN_WINDOW=0x%x\nPEN_WINDOW_X=%d\nPEN_WINDOW_Y=%d\nPEN_WINDOW_WIDTH=%d\n"
                      "PEN_WINDOW_HEIGHT=%d\n",
                      state.penWindow, target.originX, target.originY, window.width, window.height);
        text += lines;
        std::snprintf(lines, sizeof lines, "; window 0x%x inside at %d,%d, %dx%d, surface %u",
                      state.penWindow, target.originX, target.originY, window.width, window.height,
                      target.surface);
        summary += lines;
    }
    // Written whole, then renamed: whoever waits for the file never reads half of it.
    const std::string partial = std::string(state.options.ready) + ".partial";
    // The partial file lies in the same folder as the final one, where rename replaces the name in
    // one step. fclose is checked too, because buffered text may reach the disk only then and a
    // full disk shows up there.
    FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0 ||
        std::rename(partial.c_str(), state.options.ready) != 0) {
        fail(std::string("cannot write ") + state.options.ready);
    }
    state.readyWritten = true;
    log("ready: " + summary);
}

// Can be called at any time and as often as needed: it writes the file the first time everything
// is there and does nothing before or after. Surface 0 means that the window has none yet.
void checkReady() {
    if (state.readyWritten || state.x == nullptr) {
        return;
    }
    if (state.options.window && state.windows.find(state.penWindow).surface == 0) {
        return;
    }
    writeReadyFile();
}

// Xwayland writes its display number, then a newline, when it takes clients, and then
// closes the descriptor.
int displayReadable(int fd, uint32_t, void*) {
    char digits[16];
    // One read need not bring the whole number, so the pieces are joined: "1" and then "2\n" make
    // display :12.
    const ssize_t got = read(fd, digits, sizeof digits);
    if (got > 0) {
        state.displayDigits.append(digits, static_cast<std::size_t>(got));
    }
    const std::size_t end = state.displayDigits.find('\n');
    // Without a newline the callback waits for more, unless the read returned 0: then Xwayland has
    // closed its end and no newline can come.
    if (end == std::string::npos && got != 0) {
        return 0;  // more to come
    }
    // Removed once the number is complete or the other end is closed. A closed pipe counts as
    // readable for good, so a source left in place would wake the loop without end.
    wl_event_source_remove(state.displayWatch);
    state.displayWatch = nullptr;
    close(fd);
    if (end == std::string::npos) {
        log("Xwayland closed its display descriptor without naming a display");
        stop(1);
        return 0;
    }
    state.displayName = ":" + state.displayDigits.substr(0, end);
    startWindowManager();
    return 0;
}

// libwayland frees the client after this call. With the pointer cleared, xwaylandSurface and send
// find no client instead of using freed memory.
void xwaylandDisconnected(wl_listener*, void*) {
    state.xwaylandClient = nullptr;
}

// The child's descriptors: Wayland on 3, the window manager on 4, -displayfd on 5. The
// sources are moved out of the way first, so that no dup2 overwrites one still needed.
[[noreturn]] void execXwayland(int wayland, int wm, int displayFd, int logFile) {
    // Copies numbered 10 and up stay clear of the targets 0 to 5. If the display pipe happened to
    // be descriptor 3, putting the Wayland socket on 3 directly would destroy it. The copies close
    // at exec, while the ones dup2 makes stay open for Xwayland.
    const int sources[] = {wayland, wm, displayFd, logFile};
    int moved[4];
    for (int i = 0; i < 4; ++i) {
        moved[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, 10);
    }
    const int nullInput = open("/dev/null", O_RDONLY);
    if (moved[0] < 0 || moved[1] < 0 || moved[2] < 0 || moved[3] < 0 || nullInput < 0 ||
        dup2(nullInput, 0) < 0 || dup2(moved[3], 1) < 0 || dup2(moved[3], 2) < 0 ||
        dup2(moved[0], 3) < 0 || dup2(moved[1], 4) < 0 || dup2(moved[2], 5) < 0) {
        // _exit and not exit: this is still a copy of the compositor, and its exit handlers and
        // buffered output belong to the parent.
        _exit(127);
    }
    // libwayland blocked the signals it waits for; Xwayland must get them.
    sigset_t none;
    // The signal mask passes through both fork and exec. With SIGTERM left blocked, Xwayland would
    // not react when stop asks it to end.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // libwayland's client side takes the descriptor number from this variable instead of
    // connecting to a named socket. It must match the dup2 above, as 4 and 5 in the arguments
    // below must.
    setenv("WAYLAND_SOCKET", "3", 1);
    unsetenv("DISPLAY");
    const char* program = state.options.xwayland;
    execlp(program, program, "-rootless", "-wm", "4", "-displayfd", "5", "-nolisten", "tcp",
           "-noreset", "-shm", static_cast<char*>(nullptr));
    // Reached only if exec failed. Standard error is the Xwayland log by now, so the message goes
    // there, and the compositor notices the failure through childEnded.
    std::fprintf(stderr, "wayland-pen: cannot run %s: %s\n", program, std::strerror(errno));
    _exit(127);
}

// In each pair, end 0 stays here and end 1 goes to Xwayland. All are close-on-exec; execXwayland
// makes the copies that survive. main registers SIGCHLD before it calls this, so a child that ends
// at once is still noticed.
void startXwayland() {
    int wayland[2];
    int wm[2];
    int displayFd[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wayland) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wm) != 0 ||
        pipe2(displayFd, O_CLOEXEC) != 0) {
        fail(std::string("cannot make Xwayland's descriptors: ") + std::strerror(errno));
    }
    const int logFile =
        open(state.options.xwaylandLog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (logFile < 0) {
        fail(std::string("cannot write ") + state.options.xwaylandLog);
    }
    state.xwaylandPid = fork();
    if (state.xwaylandPid < 0) {
        fail(std::string("cannot start Xwayland: ") + std::strerror(errno));
    }
    if (state.xwaylandPid == 0) {
        execXwayland(wayland[1], wm[1], displayFd[1], logFile);
    }
    // The parent must not keep Xwayland's ends. With a second writer on the display pipe,
    // displayReadable would never see end of file if Xwayland ended without naming a display.
    close(wayland[1]);
    close(wm[1]);
    close(displayFd[1]);
    close(logFile);
    // The client now owns this end of the socket and closes it when it is destroyed.
    state.xwaylandClient = wl_client_create(state.display, wayland[0]);
    if (state.xwaylandClient == nullptr) {
        fail("cannot make Xwayland's Wayland client");
    }
    state.xwaylandGone.notify = xwaylandDisconnected;
    wl_client_add_destroy_listener(state.xwaylandClient, &state.xwaylandGone);
    state.wmSocket = wm[0];
    state.displayWatch =
        wl_event_loop_add_fd(state.loop, displayFd[0], WL_EVENT_READABLE, displayReadable, nullptr);
    log("started Xwayland " + std::to_string(state.xwaylandPid));
}

// A SIGCHLD may also mean that the child was stopped or continued. WNOHANG makes waitpid return 0
// then, and nothing happens. Setting the pid to 0 lets the loop in main end, and keeps a late
// timer from signalling a process that got the same number.
int childEnded(int, void*) {
    int status = 0;
    if (state.xwaylandPid > 0 &&
        waitpid(state.xwaylandPid, &status, WNOHANG) == state.xwaylandPid) {
        log("Xwayland " + std::to_string(state.xwaylandPid) + " ended" +
            (WIFEXITED(status) ? " with status " + std::to_string(WEXITSTATUS(status))
                               : " by signal " + std::to_string(WTERMSIG(status))));
        state.xwaylandPid = 0;
        stop(1);  // no effect when we asked it to end
    }
    return 0;
}

// Called from the event loop, not from a signal handler, so it may allocate memory and write to
// the log. A second signal is logged but changes nothing, as stop keeps its first status.
int stopSignal(int signal, void*) {
    log(std::string("ending on ") + strsignal(signal));
    stop(0);
    return 0;
}

// --- the command line -------------------------------------------------------------------

[[noreturn]] void usage(const std::string& why) {
    log(why);
    log("usage: wayland-pen --socket NAME --pen-device FIFO --ready FILE --xwayland-log FILE "
        "[--output WxH] [--window WxH+X+Y] [--xwayland PROGRAM]");
    std::exit(2);
}

// "WxH" or "WxH+X+Y", each a whole number, sizes from 1 to 32767.
bool parseGeometry(const char* text, bool withPlace, int32_t& width, int32_t& height, int32_t& x,
                   int32_t& y) {
    // %n stores how many characters were read and does not count as a field. "1024x768" gives 2
    // fields and consumed = 8, where the text ends; "1024x768px" also gives 2 but has "p" at that
    // place and is refused. The field count is tested first, as consumed means nothing when the
    // scan stopped early. The outputs may have changed even when the result is false.
    int consumed = 0;
    const int fields = withPlace
                           ? std::sscanf(text, "%dx%d+%d+%d%n", &width, &height, &x, &y, &consumed)
                           : std::sscanf(text, "%dx%d%n", &width, &height, &consumed);
    return fields == (withPlace ? 4 : 2) && text[consumed] == '\0' && width > 0 && height > 0 &&
           width <= 32767 && height <= 32767 &&
           (!withPlace || (x >= 0 && y >= 0 && x <= 32767 && y <= 32767));
}

void parseArguments(int argc, char** argv) {
    Options& options = state.options;
    // Each option takes exactly one value, so the arguments are walked in pairs. An option given
    // twice keeps its last value.
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc) {
            usage(name + " needs a value");
        }
        const char* value = argv[i + 1];
        int32_t x = 0;
        int32_t y = 0;
        if (name == "--socket") {
            options.socket = value;
        } else if (name == "--pen-device") {
            options.penDevice = value;
        } else if (name == "--ready") {
            options.ready = value;
        } else if (name == "--xwayland-log") {
            options.xwaylandLog = value;
        } else if (name == "--xwayland") {
            options.xwayland = value;
        } else if (name == "--output") {
            if (!parseGeometry(value, false, options.output.width, options.output.height, x, y)) {
                usage(std::string("--output wants WxH, not ") + value);
            }
        } else if (name == "--window") {
            x_window_stack::Window& window = options.windowGeometry;
            if (!parseGeometry(value, true, window.width, window.height, window.x, window.y)) {
                usage(std::string("--window wants WxH+X+Y, not ") + value);
            }
            options.window = true;
        } else {
            usage("unknown option " + name);
        }
    }
    if (options.socket == nullptr || options.penDevice == nullptr || options.ready == nullptr ||
        options.xwaylandLog == nullptr) {
        usage("--socket, --pen-device, --ready and --xwayland-log are needed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    parseArguments(argc, argv);
    // Only now is the output size final, so the relay cannot be made any earlier.
    state.relay.emplace(state.options.output, state.windows);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);

    state.display = wl_display_create();
    if (state.display == nullptr) {
        fail("cannot make a Wayland display");
    }
    state.loop = wl_display_get_event_loop(state.display);
    if (wl_display_add_socket(state.display, state.options.socket) != 0) {
        fail(std::string("cannot listen on ") + state.options.socket +
             " in $XDG_RUNTIME_DIR: " + std::strerror(errno));
    }
    // The numbers are the highest versions a client may bind, and each request table has to cover
    // its own. wl_compositor stops at 4 because surfaceRequests has no function for the offset
    // request of version 5. The tables for output version 3 and seat version 5 include release.
    wl_global_create(state.display, &wl_compositor_interface, 4, nullptr, bindCompositor);
    wl_global_create(state.display, &wl_shm_interface, 1, nullptr, bindShm);
    wl_global_create(state.display, &wl_output_interface, 3, nullptr, bindOutput);
    wl_global_create(state.display, &wl_seat_interface, 5, nullptr, bindSeat);
    wl_global_create(state.display, &zwp_tablet_manager_v2_interface, 1, nullptr,
                     bindTabletManager);

    // Read-write, so the FIFO always has a writer: a pen program that ends brings no
    // end of file, and the next one can open it again.
    state.penDevice = open(state.options.penDevice, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (state.penDevice < 0) {
        fail(std::string("cannot open the pen device ") + state.options.penDevice + ": " +
             std::strerror(errno));
    }
    wl_event_loop_add_fd(state.loop, state.penDevice, WL_EVENT_READABLE, penReadable, nullptr);
    // libwayland blocks these signals and delivers them through the loop. They are registered
    // before Xwayland starts, so that none is lost in between.
    wl_event_loop_add_signal(state.loop, SIGTERM, stopSignal, nullptr);
    wl_event_loop_add_signal(state.loop, SIGINT, stopSignal, nullptr);
    wl_event_loop_add_signal(state.loop, SIGCHLD, childEnded, nullptr);

    startXwayland();
    // Being told to quit is not enough: the loop goes on until Xwayland has been reaped, so that
    // it is still served while it shuts down.
    while (!state.quit || state.xwaylandPid > 0) {
        drainXEvents();
        // Events for clients are only buffered when they are sent. They must go out before the
        // dispatch below, which sleeps without a time limit; otherwise a client could wait for an
        // event that never leaves this process.
        wl_display_flush_clients(state.display);
        if (wl_event_loop_dispatch(state.loop, -1) != 0 && errno != EINTR) {
            fail(std::string("the event loop failed: ") + std::strerror(errno));
        }
    }
    if (state.x != nullptr) {
        xcb_disconnect(state.x);
    }
    // wl_display_destroy does not destroy the clients, so they go first. Their objects'
    // destructors still use state, which is alive until the program exits.
    wl_display_destroy_clients(state.display);
    wl_display_destroy(state.display);
    return state.exitStatus;
}
