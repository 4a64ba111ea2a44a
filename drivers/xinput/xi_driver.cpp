// A Wintab driver over the X Input extension: the six Wintab functions, answered from the
// driver's own X connection. This file does the talking (XCB) and drains the events; what
// the bytes say is parsed in xi_wire.cpp, what they mean for the tools is decided in
// xi_tools.cpp, and how that is said in Wintab's terms in xi_wintab.cpp.
//
// There is no thread and no window: all work happens inside the six calls, which the
// caller makes one at a time. WTOpenA opens a connection of the driver's own (from
// DISPLAY) and WTClose closes it; a question asked with no context open gets a connection
// just for itself. The program's own X connection is never touched: its toolkit reads it.
// XCB, not Xlib: Xlib's error handlers end the process on a protocol error or a lost
// connection, and they are process-wide; XCB hands each error to its request.
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "xi_state.h"
#include "xi_tools.h"
#include "xi_wintab.h"
#include "xi_wire.h"

#define XI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace xinput;

// The batch WTQueueSizeGet reports. The real queue is the X server's buffer and XCB's,
// which lose nothing, so this only sets how many packets a caller fetches per call: the
// most the library asks for (128), so that a drain takes as few calls as it can.
constexpr int32_t kBatchPackets = 128;

struct Connection {
    xcb_connection_t* connection;
    xcb_window_t root;
};

struct OpenContext {
    bool open;
    bool lost;  // the X server went away: no packet ever again
    Connection link;
    LOGCONTEXTA record;  // as opened: what WTGetA gives back
};

// All static and zero at load: loading the driver runs nothing.
OpenContext openContext;
DriverState openState;  // what the open context's connection knows
DriverState askState;   // a question's own connection, with no context open
Scan scanned;

HCTX contextHandle() {
    return reinterpret_cast<HCTX>(&openContext);
}

bool isOpenContext(HCTX context) {
    return openContext.open && context == contextHandle();
}

// A write to a connection whose server died raises SIGPIPE, which ends a process that
// has not set it aside. A library must not: from quietPipe to restorePipe SIGPIPE is
// blocked for the calling thread, and one our writes raised is taken back before it is
// unblocked. sigprocmask, not pthread_sigmask: on Linux it is the same per-thread call,
// and it needs no newer C library than 2.2.5.
struct PipeSignal {
    sigset_t previous;
    bool ours;  // not blocked or pending before: a SIGPIPE pending at the end is ours
};

PipeSignal quietPipe() {
    PipeSignal saved{};
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipe, &saved.previous);
    sigset_t pending;
    sigpending(&pending);
    // Blocked or pending before: the program's own, and left to it.
    saved.ours = sigismember(&saved.previous, SIGPIPE) == 0 && sigismember(&pending, SIGPIPE) == 0;
    return saved;
}

void restorePipe(const PipeSignal& saved) {
    sigset_t pending;
    sigpending(&pending);
    if (saved.ours && sigismember(&pending, SIGPIPE) != 0) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now{0, 0};
        sigtimedwait(&pipe, nullptr, &now);
    }
    sigprocmask(SIG_SETMASK, &saved.previous, nullptr);
}

void disconnect(Connection& link) {
    if (link.connection != nullptr) {
        xcb_disconnect(link.connection);
    }
    link = Connection{};
}

// Connects to DISPLAY and announces XI 2.2: a client of XI 2.0 loses raw events while
// any client holds a grab, even the implicit one of a tip going down.
bool connect(Connection& link, DriverState& state) {
    int screenNumber = 0;
    link.connection = xcb_connect(nullptr, &screenNumber);  // never null; check its error
    xcb_connection_t* connection = link.connection;
    if (xcb_connection_has_error(connection) != 0) {
        disconnect(link);
        return false;
    }
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (xinput == nullptr || xinput->present == 0) {
        disconnect(link);
        return false;
    }
    state.codes = ExtensionCodes{xinput->major_opcode, xinput->first_event};

    const xcb_input_xi_query_version_cookie_t versionCookie =
        xcb_input_xi_query_version(connection, 2, 2);
    xcb_intern_atom_cookie_t atomCookies[knownAtomCount];
    for (int atom = 0; atom < knownAtomCount; ++atom) {
        const char* name = kKnownAtomNames[atom];
        atomCookies[atom] =
            xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name);
    }
    xcb_input_xi_query_version_reply_t* version =
        xcb_input_xi_query_version_reply(connection, versionCookie, nullptr);
    const bool xinput2 = version != nullptr && version->major_version >= 2;
    std::free(version);
    for (int atom = 0; atom < knownAtomCount; ++atom) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, atomCookies[atom], nullptr);
        state.atoms[atom] = reply != nullptr ? reply->atom : 0;  // 0: no such atom
        std::free(reply);
    }
    if (!xinput2) {
        disconnect(link);
        return false;
    }

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem <= 0) {
        disconnect(link);
        return false;
    }
    link.root = screens.data->root;
    state.screenWidth = screens.data->width_in_pixels;
    state.screenHeight = screens.data->height_in_pixels;
    return true;
}

const uint8_t* bytesOf(const void* reply) {
    return static_cast<const uint8_t*>(reply);
}

// Every device (XI 2), with the XI 1 device types, and of the pen devices whether they have
// an XI 1 proximity class. OpenDevice is how XI 1 lists a device's classes; the device is
// never closed again, since CloseDevice would drop what this client selected on it.
void scanDevices(Connection& link, DriverState& state) {
    xcb_connection_t* connection = link.connection;
    const xcb_input_xi_query_device_cookie_t devicesCookie =
        xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL);
    const xcb_input_list_input_devices_cookie_t typesCookie =
        xcb_input_list_input_devices(connection);
    xcb_input_xi_query_device_reply_t* devices =
        xcb_input_xi_query_device_reply(connection, devicesCookie, nullptr);
    xcb_input_list_input_devices_reply_t* types =
        xcb_input_list_input_devices_reply(connection, typesCookie, nullptr);
    parseDeviceQuery(bytesOf(devices), devices != nullptr ? replyBytes(devices) : 0, state.atoms,
                     scanned);
    parseDeviceTypes(bytesOf(types), types != nullptr ? replyBytes(types) : 0, scanned);
    std::free(devices);
    std::free(types);

    xcb_input_open_device_cookie_t openCookies[kMaxScannedDevices];
    bool opened[kMaxScannedDevices] = {};
    for (int i = 0; i < scanned.count; ++i) {
        // XI 1 numbers devices in a byte; a larger id has no XI 1 events to select.
        const ScannedDevice& device = scanned.devices[i];
        if (deviceKind(device, state.atoms).pen && device.id <= 0xFF) {
            openCookies[i] = xcb_input_open_device(connection, static_cast<uint8_t>(device.id));
            opened[i] = true;
        }
    }
    for (int i = 0; i < scanned.count; ++i) {
        if (opened[i]) {
            xcb_input_open_device_reply_t* classes =
                xcb_input_open_device_reply(connection, openCookies[i], nullptr);
            scanned.devices[i].proximityClass =
                parseProximityClass(bytesOf(classes), classes != nullptr ? replyBytes(classes) : 0);
            std::free(classes);
        }
    }
    applyScan(state, scanned);
}

// The button maps and thresholds that are not current, all requests sent before the
// first reply is awaited.
void readToolDetails(Connection& link, DriverState& state) {
    xcb_connection_t* connection = link.connection;
    const uint32_t threshold = state.atoms[atomPressureThreshold];
    xcb_input_get_device_button_mapping_cookie_t mapCookies[kMaxTablets][toolRoleCount];
    xcb_input_xi_get_property_cookie_t thresholdCookies[kMaxTablets][toolRoleCount];
    bool mapAsked[kMaxTablets][toolRoleCount] = {};
    bool thresholdAsked[kMaxTablets][toolRoleCount] = {};
    for (int tablet = 0; tablet < state.tabletCount; ++tablet) {
        for (int role = 0; role < toolRoleCount; ++role) {
            const Tool& tool = state.tablets[tablet].tools[role];
            if (tool.present && tool.mapChanged) {
                mapCookies[tablet][role] = xcb_input_get_device_button_mapping(
                    connection, static_cast<uint8_t>(tool.deviceId));
                mapAsked[tablet][role] = true;
            }
            if (tool.present && tool.thresholdChanged && threshold != 0) {
                thresholdCookies[tablet][role] = xcb_input_xi_get_property(
                    connection, tool.deviceId, 0, threshold, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
                thresholdAsked[tablet][role] = true;
            }
        }
    }
    for (int tablet = 0; tablet < state.tabletCount; ++tablet) {
        for (int role = 0; role < toolRoleCount; ++role) {
            Tool& tool = state.tablets[tablet].tools[role];
            if (mapAsked[tablet][role]) {
                xcb_input_get_device_button_mapping_reply_t* map =
                    xcb_input_get_device_button_mapping_reply(connection, mapCookies[tablet][role],
                                                              nullptr);
                applyButtonMap(tool,
                               parseButtonMap(bytesOf(map), map != nullptr ? replyBytes(map) : 0));
                std::free(map);
            }
            if (thresholdAsked[tablet][role]) {
                xcb_input_xi_get_property_reply_t* property = xcb_input_xi_get_property_reply(
                    connection, thresholdCookies[tablet][role], nullptr);
                applyPressureThreshold(
                    tool, parseIntegerProperty(bytesOf(property),
                                               property != nullptr ? replyBytes(property) : 0));
                std::free(property);
            } else if (tool.thresholdChanged) {
                // No such property on this server.
                applyPressureThreshold(tool, IntegerPropertyReply{});
            }
        }
    }
}

// XI 2 on the root window, for every device: raw events (they come whatever windows and
// grabs other clients have; the window-level ones are lost or wrong under other
// clients' windows), hierarchy changes and property changes.
void selectServerEvents(Connection& link) {
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
               XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_HIERARCHY |
               XCB_INPUT_XI_EVENT_MASK_PROPERTY};
    xcb_input_xi_select_events(link.connection, link.root, 1, &mask.head);
}

// XI 1, per tool: proximity (XI 2 has none) where the device has it, and button-map
// changes. One request per device, so a device that vanished in the meantime spoils only
// its own (the server refuses a request that names a device it does not know).
void selectToolEvents(Connection& link, const DriverState& state) {
    for (int tablet = 0; tablet < state.tabletCount; ++tablet) {
        for (const Tool& tool : state.tablets[tablet].tools) {
            if (!tool.present) {
                continue;
            }
            uint32_t classes[kMaxToolEventClasses];
            const int count = toolEventClasses(tool, state.codes, classes);
            xcb_input_select_extension_event(link.connection, link.root,
                                             static_cast<uint16_t>(count), classes);
        }
    }
}

// One round trip: when it returns, the server has handled every request before it.
void roundTrip(Connection& link) {
    std::free(
        xcb_get_input_focus_reply(link.connection, xcb_get_input_focus(link.connection), nullptr));
}

// What a change asks of the server: a rescan, then the maps and thresholds it flagged.
void refreshAfterChange(Connection& link, DriverState& state) {
    const PipeSignal pipe = quietPipe();
    if (state.rescanNeeded) {
        scanDevices(link, state);
        selectToolEvents(link, state);  // new devices, and old ones under new ids
    }
    readToolDetails(link, state);
    restorePipe(pipe);
}

// Fills `out` with at most `capacity` packets, oldest first, converting only as many
// events as that takes; the others stay queued (XCB's queue and the server's lose
// nothing) for the next call.
int32_t drainEvents(PACKET* out, int32_t capacity) {
    int32_t taken = takePackets(openState, out, capacity);
    while (taken < capacity) {
        // Reads the socket only when XCB holds no event already: an empty poll is one read.
        xcb_generic_event_t* event = xcb_poll_for_event(openContext.link.connection);
        if (event == nullptr) {
            if (xcb_connection_has_error(openContext.link.connection) != 0) {
                openContext.lost = true;
            }
            // Nothing more waiting: a proximity change whose valuators are still on the
            // way completes now, so that a poll after the pen left sees it leave.
            finishProximity(openState);
            taken += takePackets(openState, out + taken, capacity - taken);
            break;
        }
        applyEvent(openState, parseEvent(openState.codes, bytesOf(event), eventBytes(event)));
        std::free(event);  // the parsed event points into it: applied first
        if (refreshNeeded(openState)) {
            refreshAfterChange(openContext.link, openState);
        }
        taken += takePackets(openState, out + taken, capacity - taken);
    }
    return taken;
}

// A connection just for one question, when no context is open.
bool askServer(DriverState& state) {
    resetState(state);
    Connection link{};
    if (!connect(link, state)) {
        return false;
    }
    scanDevices(link, state);
    readToolDetails(link, state);
    disconnect(link);
    return true;
}

// The probe: does a display open, with an enabled pen device on it?
bool penOnDisplay() {
    resetState(askState);
    Connection link{};
    if (!connect(link, askState)) {
        return false;
    }
    xcb_input_xi_query_device_reply_t* devices = xcb_input_xi_query_device_reply(
        link.connection, xcb_input_xi_query_device(link.connection, XCB_INPUT_DEVICE_ALL), nullptr);
    parseDeviceQuery(bytesOf(devices), devices != nullptr ? replyBytes(devices) : 0, askState.atoms,
                     scanned);
    std::free(devices);
    disconnect(link);
    return scanHasPen(scanned, askState.atoms);
}

// One context at a time, for the one packet layout this driver writes. Returns only after
// a round trip, so that the server holds every selection before the first poll.
HCTX openOnServer(const LOGCONTEXTA* record) {
    if (openContext.open || record == nullptr || record->lcPktData != kPacketData ||
        record->lcPktMode != 0) {
        return nullptr;
    }
    resetState(openState);
    Connection link{};
    if (!connect(link, openState)) {
        return nullptr;
    }
    // Selected before the scan, so that a device that comes or goes meanwhile is seen.
    selectServerEvents(link);
    scanDevices(link, openState);
    readToolDetails(link, openState);
    if (!hasTablet(openState)) {
        disconnect(link);
        return nullptr;
    }
    selectToolEvents(link, openState);
    // Without this round trip a proximity change right after the open was sometimes
    // missed: the server had not yet handled the selections.
    roundTrip(link);
    if (xcb_connection_has_error(link.connection) != 0) {
        disconnect(link);
        return nullptr;
    }
    openContext.link = link;
    openContext.record = *record;
    openContext.lost = false;
    openContext.open = true;
    return contextHandle();
}

}  // namespace

XI_EXPORT uint32_t WTInfoA(uint32_t category, uint32_t index, void* output) {
    if (category == 0) {
        // The size of the largest record the driver gives, when there is a tablet.
        const PipeSignal pipe = quietPipe();
        const bool pen = penOnDisplay();
        restorePipe(pipe);
        return pen ? sizeof(LOGCONTEXTA) : 0;
    }
    if (openContext.open) {
        return answerInfo(openState, category, index, output);
    }
    const PipeSignal pipe = quietPipe();
    const bool asked = askServer(askState);
    restorePipe(pipe);
    return asked ? answerInfo(askState, category, index, output) : 0;
}

XI_EXPORT HCTX WTOpenA(HWND /*window: the driver has none of its own, and needs none*/,
                       LOGCONTEXTA* record, int32_t /*enable*/) {
    const PipeSignal pipe = quietPipe();
    const HCTX context = openOnServer(record);
    restorePipe(pipe);
    return context;
}

XI_EXPORT int32_t WTClose(HCTX context) {
    if (!isOpenContext(context)) {
        return 0;
    }
    disconnect(openContext.link);
    openContext.open = false;
    openContext.lost = false;
    return 1;
}

XI_EXPORT int32_t WTPacketsGet(HCTX context, int32_t maxPackets, void* packets) {
    if (!isOpenContext(context) || openContext.lost || packets == nullptr || maxPackets <= 0) {
        return 0;
    }
    return drainEvents(static_cast<PACKET*>(packets), maxPackets);
}

XI_EXPORT int32_t WTGetA(HCTX context, LOGCONTEXTA* record) {
    if (!isOpenContext(context) || record == nullptr) {
        return 0;
    }
    *record = openContext.record;
    return 1;
}

XI_EXPORT int32_t WTQueueSizeGet(HCTX context) {
    return isOpenContext(context) ? kBatchPackets : 0;
}
