// The XCB functions the X Input driver calls, answered by fake_xcb::server().
#include "fake_xcb.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>

// libxcb keeps these opaque; here they are ours.
struct xcb_connection_t {
    // Copied from refusesConnections at connect time, so changing that setting later affects only
    // the next xcb_connect. The broken setting is read afresh on each call instead.
    bool refused;
};

// The X Input header only declares this object, so it has to be defined here for callers that take
// its address.
xcb_extension_t xcb_input_id = {"XInputExtension", 0};

namespace fake_xcb {

namespace {

Server theServer;
// Every xcb_connect returns this one object, so a later connect also rewrites the state seen
// through earlier pointers.
xcb_connection_t theConnection{};
// Not set back by reset(), so a cookie kept from before a reset cannot match a newer request.
unsigned lastSequence = 0;
std::map<unsigned, Bytes> pendingReplies;  // by request; empty: the request failed

// Stores a copy of the reply under the next number: the first request gets 1, the second 2.
// Changing the server's settings between request and reply does not alter an answer already
// stored.
unsigned request(const Bytes& reply) {
    pendingReplies[++lastSequence] = reply;
    return lastSequence;
}

// The reply to request `sequence` in a block of exactly its size, or null.
template <typename Reply>
Reply* reply(unsigned sequence) {
    const auto found = pendingReplies.find(sequence);
    if (found == pendingReplies.end()) {
        return nullptr;
    }
    // Copied before the erase, which destroys the stored bytes. Because the entry goes, asking
    // twice for the same reply gives null the second time.
    const Bytes bytes = found->second;
    pendingReplies.erase(found);
    // Checked after the erase, so a reply asked for while the server is broken is used up and does
    // not return if broken is cleared.
    if (bytes.empty() || theServer.broken) {
        return nullptr;
    }
    // XCB callers release replies with free(), so the block must come from malloc. With no spare
    // bytes, a memory checker can catch a read past the reply's end.
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    return static_cast<Reply*>(block);
}

// A reply of one fixed-size record: 32 bytes, as XCB allocates every reply, its length
// field 0.
template <typename Record>
Bytes recordReply(const Record& record) {
    // Keeps the copy below inside the 32 bytes. A shorter record, such as the 12-byte atom reply,
    // leaves the remaining 20 bytes zero.
    static_assert(sizeof record <= 32);
    Bytes bytes(32, 0);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// A device without an entry gives empty bytes, which reply() turns into null, so a test makes a
// request fail by leaving the device out.
Bytes lookUp(const std::map<uint16_t, Bytes>& replies, uint16_t device) {
    const auto found = replies.find(device);
    return found == replies.end() ? Bytes{} : found->second;
}

}  // namespace

Server& server() {
    return theServer;
}

// Assigns in place, so references obtained from server() stay valid and see the default settings.
void reset() {
    theServer = Server{};
    pendingReplies.clear();
}

}  // namespace fake_xcb

using fake_xcb::theConnection;
using fake_xcb::theServer;

xcb_connection_t* xcb_connect(const char*, int* screen) {
    // Refused attempts are counted too. As in libxcb, the caller gets a non-null connection even
    // then and learns of the failure from xcb_connection_has_error.
    ++theServer.connections;
    theConnection.refused = theServer.refusesConnections;
    if (screen != nullptr) {
        *screen = 0;
    }
    return &theConnection;
}

int xcb_connection_has_error(xcb_connection_t* connection) {
    // The condition groups as (refused || broken), so a connection that opened well starts to
    // report an error as soon as a test sets broken.
    return connection->refused || theServer.broken ? XCB_CONN_ERROR : 0;
}

// The connection is a static object, so there is nothing to free; tests can compare this count
// with connections.
void xcb_disconnect(xcb_connection_t*) {
    ++theServer.disconnections;
}

const xcb_query_extension_reply_t* xcb_get_extension_data(xcb_connection_t*, xcb_extension_t*) {
    // Static because callers of the real function must not free its result. It is refilled on each
    // call, so a pointer kept from an earlier call shows the newer values.
    static xcb_query_extension_reply_t extension;
    extension = xcb_query_extension_reply_t{};
    extension.present = theServer.hasXinput ? 1 : 0;
    extension.major_opcode = theServer.opcode;
    extension.first_event = theServer.firstEvent;
    return &extension;
}

const xcb_setup_t* xcb_get_setup(xcb_connection_t*) {
    static xcb_setup_t setup;
    return &setup;
}

xcb_screen_iterator_t xcb_setup_roots_iterator(const xcb_setup_t*) {
    static xcb_screen_t screen;
    screen = xcb_screen_t{};
    screen.root = 0x100;
    screen.width_in_pixels = theServer.screenWidth;
    screen.height_in_pixels = theServer.screenHeight;
    // One screen, with rem at 1; xcb_screen_next then sets rem to 0, which ends a caller's loop
    // after a single pass.
    return xcb_screen_iterator_t{&screen, 1, 0};
}

void xcb_screen_next(xcb_screen_iterator_t* screens) {
    screens->data = nullptr;
    screens->rem = 0;
}

xcb_generic_event_t* xcb_poll_for_event(xcb_connection_t*) {
    // Null means either an empty queue or a broken server; only xcb_connection_has_error tells
    // them apart. Events still queued stay there while broken is set.
    if (theServer.broken || theServer.events.empty()) {
        return nullptr;
    }
    const fake_xcb::Bytes event = theServer.events.front();
    theServer.events.pop_front();
    void* block = std::malloc(event.size());
    std::memcpy(block, event.data(), event.size());
    return static_cast<xcb_generic_event_t*>(block);
}

xcb_intern_atom_cookie_t xcb_intern_atom(xcb_connection_t*, uint8_t, uint16_t length,
                                         const char* name) {
    // The name is taken by its length, since XCB does not require a terminating zero.
    const auto found = theServer.atoms.find(std::string(name, length));
    xcb_intern_atom_reply_t answer{};
    answer.response_type = 1;
    // An unknown name still gets a successful reply, holding XCB_NONE, whatever the only-if-exists
    // argument said.
    answer.atom = found == theServer.atoms.end() ? XCB_NONE : found->second;
    return {fake_xcb::request(fake_xcb::recordReply(answer))};
}

xcb_intern_atom_reply_t* xcb_intern_atom_reply(xcb_connection_t*, xcb_intern_atom_cookie_t cookie,
                                               xcb_generic_error_t**) {
    return fake_xcb::reply<xcb_intern_atom_reply_t>(cookie.sequence);
}

xcb_get_input_focus_cookie_t xcb_get_input_focus(xcb_connection_t*) {
    // The focus fields stay zero, so a caller learns only whether the server still answers: null
    // once it is broken.
    xcb_get_input_focus_reply_t answer{};
    answer.response_type = 1;
    return {fake_xcb::request(fake_xcb::recordReply(answer))};
}

xcb_get_input_focus_reply_t* xcb_get_input_focus_reply(xcb_connection_t*,
                                                       xcb_get_input_focus_cookie_t cookie,
                                                       xcb_generic_error_t**) {
    return fake_xcb::reply<xcb_get_input_focus_reply_t>(cookie.sequence);
}

xcb_input_xi_query_version_cookie_t xcb_input_xi_query_version(xcb_connection_t*, uint16_t,
                                                               uint16_t minor) {
    xcb_input_xi_query_version_reply_t answer{};
    answer.response_type = 1;
    // The requested major version is ignored and the minor is echoed: with xinputMajor 1, a
    // request for 2.2 is answered 1.2.
    answer.major_version = theServer.xinputMajor;
    answer.minor_version = minor;
    return {fake_xcb::request(fake_xcb::recordReply(answer))};
}

xcb_input_xi_query_version_reply_t* xcb_input_xi_query_version_reply(
    xcb_connection_t*, xcb_input_xi_query_version_cookie_t cookie, xcb_generic_error_t**) {
    return fake_xcb::reply<xcb_input_xi_query_version_reply_t>(cookie.sequence);
}

xcb_input_xi_query_device_cookie_t xcb_input_xi_query_device(xcb_connection_t*,
                                                             xcb_input_device_id_t) {
    // Counted when the request is sent, whether or not its reply is collected. The device argument
    // is ignored: every query gets the same deviceQuery bytes.
    ++theServer.deviceQueries;
    return {fake_xcb::request(theServer.deviceQuery)};
}

xcb_input_xi_query_device_reply_t* xcb_input_xi_query_device_reply(
    xcb_connection_t*, xcb_input_xi_query_device_cookie_t cookie, xcb_generic_error_t**) {
    return fake_xcb::reply<xcb_input_xi_query_device_reply_t>(cookie.sequence);
}

xcb_input_list_input_devices_cookie_t xcb_input_list_input_devices(xcb_connection_t*) {
    return {fake_xcb::request(theServer.deviceTypes)};
}

xcb_input_list_input_devices_reply_t* xcb_input_list_input_devices_reply(
    xcb_connection_t*, xcb_input_list_input_devices_cookie_t cookie, xcb_generic_error_t**) {
    return fake_xcb::reply<xcb_input_list_input_devices_reply_t>(cookie.sequence);
}

xcb_input_get_device_button_mapping_cookie_t xcb_input_get_device_button_mapping(xcb_connection_t*,
                                                                                 uint8_t device) {
    // Recorded before the lookup, so devices without a button map appear in the list as well.
    theServer.mapRequests.push_back(device);
    return {fake_xcb::request(fake_xcb::lookUp(theServer.buttonMaps, device))};
}

xcb_input_get_device_button_mapping_reply_t* xcb_input_get_device_button_mapping_reply(
    xcb_connection_t*, xcb_input_get_device_button_mapping_cookie_t cookie, xcb_generic_error_t**) {
    return fake_xcb::reply<xcb_input_get_device_button_mapping_reply_t>(cookie.sequence);
}

xcb_input_xi_get_property_cookie_t xcb_input_xi_get_property(xcb_connection_t*,
                                                             xcb_input_device_id_t device, uint8_t,
                                                             xcb_atom_t, xcb_atom_t, uint32_t,
                                                             uint32_t) {
    // Only the device chooses the answer; the property, type and range asked for are ignored.
    theServer.thresholdRequests.push_back(device);
    return {fake_xcb::request(fake_xcb::lookUp(theServer.thresholds, device))};
}

xcb_input_xi_get_property_reply_t* xcb_input_xi_get_property_reply(
    xcb_connection_t*, xcb_input_xi_get_property_cookie_t cookie, xcb_generic_error_t**) {
    return fake_xcb::reply<xcb_input_xi_get_property_reply_t>(cookie.sequence);
}

xcb_void_cookie_t xcb_input_xi_select_events(xcb_connection_t*, xcb_window_t, uint16_t,
                                             const xcb_input_event_mask_t*) {
    ++theServer.eventSelections;
    // No reply is stored, but the number still advances, as for any X request: after request 5
    // this takes 6 and the next one 7.
    return {++fake_xcb::lastSequence};
}

xcb_void_cookie_t xcb_input_select_extension_event(xcb_connection_t*, xcb_window_t, uint16_t count,
                                                   const xcb_input_event_class_t* classes) {
    // Shared with xcb_input_xi_select_events, so this total covers both kinds of selection.
    ++theServer.eventSelections;
    // Copies the classes, as the caller's array need not outlive the call. Each call adds one
    // entry: three classes make one entry of three.
    theServer.extensionSelections.emplace_back(classes, classes + count);
    return {++fake_xcb::lastSequence};
}

xcb_input_open_device_cookie_t xcb_input_open_device(xcb_connection_t*, uint8_t device) {
    // A device missing from openDevices cannot be opened: its reply is null.
    return {fake_xcb::request(fake_xcb::lookUp(theServer.openDevices, device))};
}

xcb_input_open_device_reply_t* xcb_input_open_device_reply(xcb_connection_t*,
                                                           xcb_input_open_device_cookie_t cookie,
                                                           xcb_generic_error_t**) {
    return fake_xcb::reply<xcb_input_open_device_reply_t>(cookie.sequence);
}
