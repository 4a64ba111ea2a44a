// What the X Input driver's unit tests share: the wacom driver's devices as the X server
// describes them, a fixture that feeds the layers below the I/O (wire parsing, the tool
// model, the Wintab answers) as the driver does, with hand-made bytes, and the stand-in X
// server scripted with those devices for the driver itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_xcb.h"
#include "xi_handmade.h"
#include "xi_state.h"
#include "xi_tools.h"
#include "xi_wintab.h"
#include "xi_wire.h"

namespace xi_test {

using namespace xinput;
using namespace handmade;

// The wacom driver's axes, as measured: valuators 0..5 are x, y, pressure, tilt x, tilt y
// and a wheel.
constexpr int32_t kMaxX = 24000;
constexpr int32_t kMaxY = 18000;
constexpr int32_t kMaxPressure = 65536;
constexpr uint32_t kTiltPerRadian = 57;
constexpr uint32_t kWheelLabel = 999;  // an atom the driver does not look for

constexpr uint16_t kMasterPointer = 2;
constexpr uint8_t kStylusId = 10;
constexpr uint8_t kEraserId = 11;

constexpr uint32_t kStylusCursor = 1;
constexpr uint32_t kEraserCursor = 2;

// The atom the test servers give each name the driver interns.
constexpr uint32_t atomOf(KnownAtom known) {
    return 300 + static_cast<uint32_t>(known);
}

// A tool as the wacom driver makes it.
inline Device wacomTool(uint16_t id, const std::string& name, KnownAtom type, int32_t minimumX = 0,
                        int32_t maximumX = kMaxX, int32_t minimumY = 0, int32_t maximumY = kMaxY) {
    return Device{id,
                  name,
                  {{0, atomOf(atomAbsX), minimumX, maximumX, 100000},
                   {1, atomOf(atomAbsY), minimumY, maximumY, 100000},
                   {2, atomOf(atomAbsPressure), 0, kMaxPressure},
                   {3, atomOf(atomAbsTiltX), -64, 63, kTiltPerRadian},
                   {4, atomOf(atomAbsTiltY), -64, 63, kTiltPerRadian},
                   {5, kWheelLabel, -900, 899}},
                  XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER,
                  true,
                  atomOf(type)};
}
inline Device stylus(uint16_t id = kStylusId,
                     const std::string& tablet = "Virtual Pen Tablet Pen") {
    return wacomTool(id, tablet + " stylus", atomStylusType);
}
inline Device eraser(uint16_t id = kEraserId,
                     const std::string& tablet = "Virtual Pen Tablet Pen") {
    return wacomTool(id, tablet + " eraser", atomEraserType);
}
// What every X server has: the master pointer, which is no pen.
inline Device masterPointer() {
    Device master = wacomTool(kMasterPointer, "Virtual core pointer", atomStylusType);
    master.use = XCB_INPUT_DEVICE_TYPE_MASTER_POINTER;
    return master;
}

// Xwayland's devices, as measured: one set per Wayland seat, named for the seat's global
// id, each with the XI 1 type of the first device Xwayland made (no help) and no proximity
// class.
constexpr int32_t kXwaylandMaxXY = 262143;
constexpr int32_t kXwaylandMaxPressure = 65535;
constexpr uint32_t kXwaylandTypeAtom = 888;  // "xwayland-pointer", say
constexpr uint16_t kXwaylandSeat = 13;
constexpr uint8_t kXwaylandStylusId = 20;
constexpr uint8_t kXwaylandEraserId = 21;
constexpr uint8_t kXwaylandPuckId = 22;

inline Device xwaylandTool(uint16_t id, const std::string& tool, uint16_t seat = kXwaylandSeat) {
    return Device{id,
                  "xwayland-tablet " + tool + ":" + std::to_string(seat),
                  {{0, atomOf(atomAbsX), 0, kXwaylandMaxXY, 10000},
                   {1, atomOf(atomAbsY), 0, kXwaylandMaxXY, 10000},
                   {2, atomOf(atomAbsPressure), 0, kXwaylandMaxPressure, 1},
                   {3, atomOf(atomAbsTiltX), -64, 63, kTiltPerRadian},
                   {4, atomOf(atomAbsTiltY), -64, 63, kTiltPerRadian},
                   {5, kWheelLabel, -900, 899}},
                  XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER,
                  true,
                  kXwaylandTypeAtom,
                  kXwaylandToolClasses};
}
inline std::vector<Device> xwaylandSeat(uint16_t seat = kXwaylandSeat,
                                        uint8_t firstId = kXwaylandStylusId) {
    return {xwaylandTool(firstId, "stylus", seat), xwaylandTool(firstId + 1, "eraser", seat),
            xwaylandTool(firstId + 2, "cursor", seat)};
}

struct Pen {
    int32_t x = 0;
    int32_t y = 0;
    int32_t pressure = 0;
    int32_t tiltX = 0;
    int32_t tiltY = 0;
};

inline std::vector<Value> allValues(const Pen& pen) {
    return {{0, pen.x}, {1, pen.y}, {2, pen.pressure}, {3, pen.tiltX}, {4, pen.tiltY}, {5, 0}};
}

// A new stand-in X server (fake_xcb.h) with these devices: each has the button map 1 2 3
// and a "Wacom Pressure Threshold" of 26.
inline fake_xcb::Server& serveDevices(const std::vector<Device>& devices) {
    fake_xcb::reset();
    fake_xcb::Server& x = fake_xcb::server();
    x.opcode = kOpcode;
    x.firstEvent = kFirstEvent;
    for (int known = 0; known < knownAtomCount; ++known) {
        x.atoms[kKnownAtomNames[known]] = atomOf(static_cast<KnownAtom>(known));
    }
    x.deviceQuery = deviceQueryReply(devices);
    x.deviceTypes = deviceTypesReply(devices);
    for (const Device& device : devices) {
        x.buttonMaps[device.id] = buttonMapReply({1, 2, 3});
        x.thresholds[device.id] = integerPropertyReply(26);
        x.openDevices[device.id] = openDeviceReply(device.xiOneClasses);
    }
    return x;
}

class XInputLayers : public ::testing::Test {
protected:
    void SetUp() override {
        resetState(state);
        for (int atom = 0; atom < knownAtomCount; ++atom) {
            state.atoms[atom] = atomOf(static_cast<KnownAtom>(atom));
        }
        state.codes = ExtensionCodes{kOpcode, kFirstEvent};
        state.screenWidth = 1920;
        state.screenHeight = 1080;
    }

    uint32_t atom(KnownAtom known) const { return state.atoms[known]; }

    // Parses the replies a scan gets and applies them, as the driver does: the device query,
    // the XI 1 types, and each device's XI 1 classes.
    void scan(const std::vector<Device>& devices) {
        const Bytes query = deviceQueryReply(devices);
        const Bytes types = deviceTypesReply(devices);
        ASSERT_TRUE(parseDeviceQuery(query.data(), query.size(), state.atoms, *scanned));
        parseDeviceTypes(types.data(), types.size(), *scanned);
        for (int i = 0; i < scanned->count; ++i) {
            for (const Device& device : devices) {
                if (device.id == scanned->devices[i].id) {
                    const Bytes classes = openDeviceReply(device.xiOneClasses);
                    scanned->devices[i].proximityClass =
                        parseProximityClass(classes.data(), classes.size());
                }
            }
        }
        applyScan(state, *scanned);
    }

    // The round trips a scan or a change asks for, answered: each tool that waits for its
    // map or threshold gets these.
    void answerRefresh(const std::vector<uint8_t>& map = {1, 2, 3, 4, 5, 6, 7},
                       const Bytes& threshold = integerPropertyReply(26)) {
        for (int tablet = 0; tablet < state.tabletCount; ++tablet) {
            for (Tool& tool : state.tablets[tablet].tools) {
                if (tool.mapChanged) {
                    const Bytes reply = buttonMapReply(map);
                    applyButtonMap(tool, parseButtonMap(reply.data(), reply.size()));
                }
                if (tool.thresholdChanged) {
                    applyPressureThreshold(
                        tool, parseIntegerProperty(threshold.data(), threshold.size()));
                }
            }
        }
    }

    void scanPen() {
        scan({masterPointer(), stylus(), eraser()});
        answerRefresh();
    }

    void feed(const Bytes& event) {
        applyEvent(state, parseEvent(state.codes, event.data(), event.size()));
    }

    void move(uint8_t device, const Pen& pen) {
        feed(rawEvent(XCB_INPUT_RAW_MOTION, device, device, allValues(pen)));
    }
    void press(uint8_t device, uint32_t button, const Pen& pen = {}) {
        feed(rawEvent(XCB_INPUT_RAW_BUTTON_PRESS, device, device, allValues(pen), button));
    }
    void release(uint8_t device, uint32_t button, const Pen& pen = {}) {
        feed(rawEvent(XCB_INPUT_RAW_BUTTON_RELEASE, device, device, allValues(pen), button));
    }

    std::vector<PACKET> packets() {
        std::vector<PACKET> taken(kPacketQueueCapacity);
        taken.resize(static_cast<size_t>(
            takePackets(state, taken.data(), static_cast<int32_t>(taken.size()))));
        return taken;
    }
    PACKET onlyPacket() {
        const std::vector<PACKET> taken = packets();
        EXPECT_EQ(taken.size(), 1u);
        return taken.empty() ? PACKET{} : taken.back();
    }

    std::vector<uint8_t> buttonMapAnswer(uint32_t cursor) const {
        std::vector<uint8_t> map(32, 0xEE);
        EXPECT_EQ(answerInfo(state, WTI_CURSORS + cursor, CSR_BUTTONMAP, map.data()), 32u);
        return map;
    }
    std::vector<uint32_t> marksAnswer(uint32_t cursor) const {
        std::vector<uint32_t> marks(2, 0xEEEEEEEE);
        EXPECT_EQ(answerInfo(state, WTI_CURSORS + cursor, CSR_NPBTNMARKS, marks.data()), 8u);
        return marks;
    }

    DriverState state;
    std::unique_ptr<Scan> scanned = std::make_unique<Scan>();
};

}  // namespace xi_test
