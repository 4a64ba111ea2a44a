// A stand-in X server at XCB's function level. The X Input driver (xi_driver.cpp), linked
// with fake_xcb.cpp instead of libxcb and libxcb-xinput, talks to it: every XCB function
// the driver calls is defined there. Replies and events are hand-made bytes
// (xi_handmade.h), each handed out in a block from malloc of exactly its size, as XCB hands
// them out, so AddressSanitizer reports a read past one and LeakSanitizer one never freed.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace fake_xcb {

using Bytes = std::vector<uint8_t>;

struct Server {
    // Script.
    bool refusesConnections = false;
    bool hasXinput = true;
    uint16_t xinputMajor = 2;
    uint8_t opcode = 0;
    uint8_t firstEvent = 0;
    std::map<std::string, uint32_t> atoms;  // what InternAtom finds; others are None
    uint16_t screenWidth = 1920;
    uint16_t screenHeight = 1080;
    Bytes deviceQuery;                      // XIQueryDevice's reply; empty: the request fails
    Bytes deviceTypes;                      // ListInputDevices'
    std::map<uint16_t, Bytes> buttonMaps;   // GetDeviceButtonMapping's, by device
    std::map<uint16_t, Bytes> thresholds;   // XIGetProperty's, by device
    std::map<uint16_t, Bytes> openDevices;  // OpenDevice's (the XI 1 classes), by device
    std::deque<Bytes> events;               // waiting for xcb_poll_for_event, oldest first
    bool broken = false;  // the connection is lost: no reply, no event, an error to report

    // Record.
    int connections = 0;
    int disconnections = 0;
    int deviceQueries = 0;
    std::vector<uint16_t> mapRequests;                       // by device, in order
    std::vector<uint16_t> thresholdRequests;                 // by device, in order
    int eventSelections = 0;                                 // XI 2 and XI 1 selections
    std::vector<std::vector<uint32_t>> extensionSelections;  // each XI 1 request's classes
};

// The one server; reset() makes it new.
Server& server();
void reset();

}  // namespace fake_xcb
