// An X connection of the benchmark's own that selects what the X Input driver selects, on
// the same root window: XI 2.2 raw motion, raw button presses and releases, hierarchy and
// property changes for every device, and XI 1 proximity and button-map changes for each
// pen tool. It receives the same events as the driver's connection, so XCB's own cost for
// them is the baseline the driver is measured against.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

struct BareConnection {
    xcb_connection_t* connection = nullptr;
    uint8_t xinputOpcode = 0;  // XI 2 events carry it
    uint16_t xinputMajor = 0;  // the version the server answered
    uint16_t xinputMinor = 0;
};

// The pen's X device names from the environment pen-tablet-x writes (PEN_TABLET_STYLUS,
// PEN_TABLET_ERASER); those not set are left out.
std::vector<std::string> penToolNames();

// Connects to DISPLAY and selects as the driver does, for the tools of these names. False,
// with the reason in `why`, when there is no display, no XInput 2, or no such tool.
bool openBareConnection(BareConnection& bare, const std::vector<std::string>& toolNames,
                        std::string& why);
void closeBareConnection(BareConnection& bare);

// True for an XI 2 raw event sent for the slave device itself. X sends each raw event
// once more from the master device; the driver makes a packet of the slave's copy only.
bool isRawFromSlave(const BareConnection& bare, const xcb_generic_event_t* event);
