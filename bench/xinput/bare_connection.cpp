/*
 * Opens an X connection, subscribes it to the pen's events and tells which of the received events
 * are a device's own raw events. openBareConnection works in a fixed order: it connects, finds the
 * extension, agrees on a version, finds the root window, selects XI 2 events for all devices, then
 * looks up the named tools and selects XI 1 events for each. A failure on the way goes through
 * closeBareConnection, so the caller gets back an empty struct and a reason. isRawFromSlave relies
 * on the opcode stored while opening.
 */
#include "bare_connection.h"

#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>

std::vector<std::string> penToolNames() {
    std::vector<std::string> names;
    for (const char* variable : {"PEN_TABLET_STYLUS", "PEN_TABLET_ERASER"}) {
        // A variable set to an empty string counts as not set.
        if (const char* name = std::getenv(variable); name != nullptr && *name != '\0') {
            names.emplace_back(name);
        }
    }
    return names;
}

namespace {

// The XI 2 device ids of the devices with these names.
std::vector<uint16_t> deviceIdsNamed(xcb_connection_t* connection,
                                     const std::vector<std::string>& names) {
    // The ids come in the server's order, not that of the names, and two devices of one name give
    // two ids. A failed query gives an empty list.
    std::vector<uint16_t> ids;
    xcb_input_xi_query_device_reply_t* devices = xcb_input_xi_query_device_reply(
        connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL), nullptr);
    if (devices == nullptr) {
        return ids;
    }
    for (auto info = xcb_input_xi_query_device_infos_iterator(devices); info.rem > 0;
         xcb_input_xi_device_info_next(&info)) {
        // The name in the reply has no terminating zero, so its length has to be passed. The
        // string is a copy and does not depend on the reply freed below.
        const std::string name(
            xcb_input_xi_device_info_name(info.data),
            static_cast<size_t>(xcb_input_xi_device_info_name_length(info.data)));
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            ids.push_back(info.data->deviceid);
        }
    }
    std::free(devices);
    return ids;
}

}  // namespace

bool openBareConnection(BareConnection& bare, const std::vector<std::string>& toolNames,
                        std::string& why) {
    int screenNumber = 0;
    // xcb_connect returns a connection object even when it fails, and that object still has to be
    // disconnected. The error check therefore comes after the assignment to `bare`, where failWith
    // can close it.
    bare.connection = xcb_connect(nullptr, &screenNumber);
    xcb_connection_t* connection = bare.connection;
    auto failWith = [&](const std::string& reason) {
        why = reason;
        closeBareConnection(bare);
        return false;
    };
    if (xcb_connection_has_error(connection) != 0) {
        return failWith("cannot connect to the X server (DISPLAY)");
    }
    // XCB owns this data and keeps it as long as the connection, so it is not freed here and can
    // be read again below for the first event code.
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (xinput == nullptr || xinput->present == 0) {
        return failWith("the X server has no XInput extension");
    }
    bare.xinputOpcode = xinput->major_opcode;
    // XI 2.2, as the driver announces: with 2.0 raw events stop during any grab.
    xcb_input_xi_query_version_reply_t* version = xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    if (version == nullptr || version->major_version < 2) {
        std::free(version);
        return failWith("the X server has no XInput 2");
    }
    bare.xinputMajor = version->major_version;
    bare.xinputMinor = version->minor_version;
    std::free(version);

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen that DISPLAY names: screen 0 takes no step, screen 1 takes one. Running
    // out of screens leaves `rem` at 0.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem <= 0) {
        return failWith("the X server has no screen " + std::to_string(screenNumber));
    }
    const xcb_window_t root = screens.data->root;

    // The request expects the mask bits directly behind the header, which the struct provides. The
    // 1 in the header is the mask's length in four-byte words.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
               XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_HIERARCHY |
               XCB_INPUT_XI_EVENT_MASK_PROPERTY};
    xcb_input_xi_select_events(connection, root, 1, &mask.head);

    const std::vector<uint16_t> tools = deviceIdsNamed(connection, toolNames);
    // One device is expected per name: with two names and only the stylus present, 1 differs from
    // 2 and opening fails.
    if (tools.size() != toolNames.size()) {
        return failWith("the X server lacks one of the pen's devices");
    }
    // XI 1 event classes: the device id and the event code, which counts from the
    // extension's first event.
    const uint32_t first = xinput->first_event;
    for (const uint16_t id : tools) {
        // The device id goes above the low eight bits, which hold the event code. For device 12
        // and a first event of 66, proximity in is 3072 | (66 + 8) = 3146.
        const uint32_t device = uint32_t{id} << 8;
        const xcb_input_event_class_t classes[] = {
            device | (first + XCB_INPUT_PROXIMITY_IN),
            device | (first + XCB_INPUT_PROXIMITY_OUT),
            device | (first + XCB_INPUT_DEVICE_MAPPING_NOTIFY),
        };
        xcb_input_select_extension_event(connection, root, 3, classes);
    }
    // A round trip: when it returns, the server holds every selection.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (xcb_connection_has_error(connection) != 0) {
        return failWith("the X server closed the connection while selecting events");
    }
    return true;
}

void closeBareConnection(BareConnection& bare) {
    if (bare.connection != nullptr) {
        xcb_disconnect(bare.connection);
    }
    // Clearing the pointer makes a second close do nothing.
    bare = BareConnection{};
}

bool isRawFromSlave(const BareConnection& bare, const xcb_generic_event_t* event) {
    // The top bit only marks an event sent by another client, so it is masked off before the
    // comparison.
    if ((event->response_type & 0x7F) != XCB_GE_GENERIC) {
        return false;
    }
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != bare.xinputOpcode ||
        (generic->event_type != XCB_INPUT_RAW_MOTION &&
         generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS &&
         generic->event_type != XCB_INPUT_RAW_BUTTON_RELEASE)) {
        return false;
    }
    // The three raw events share this head.
    const auto* raw = reinterpret_cast<const xcb_input_raw_motion_event_t*>(event);
    // In the master's copy deviceid is the master and sourceid the slave: 12 and 12 pass, 2 and 12
    // do not.
    return raw->deviceid == raw->sourceid;
}
