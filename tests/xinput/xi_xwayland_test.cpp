// The X Input driver on Xwayland's devices, fed events shaped as Xwayland 22.1 sends them:
// a seat's three devices as one tablet, positions from the processed valuators that map
// to the screen through the default context, press marks at the axis minimum, and the
// last motion with no pressure as the only sign that the pen left. Pressure is judged
// where the program sees it: the library's reader on the driver's own WTPacketsGet, over
// the stand-in X server (fake_xcb.h).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fake_xcb.h"
#include "tablet.h"
#include "xi_fixture.h"

using ::testing::ElementsAre;

namespace {

// Every packet the driver has handed out since a test last cleared this, oldest first.
std::vector<PACKET> handedOut;

}  // namespace

// Linked with -Wl,--wrap=WTPacketsGet: the callers' WTPacketsGet comes here on its way to
// the driver, so that a test sees what the library's reader was given as well as what it
// made of it.
extern "C" int32_t WINTAB_API __real_WTPacketsGet(HCTX context, int32_t maxPackets, void* packets);
extern "C" int32_t WINTAB_API __wrap_WTPacketsGet(HCTX context, int32_t maxPackets, void* packets) {
    const int32_t taken = __real_WTPacketsGet(context, maxPackets, packets);
    const auto* first = static_cast<const PACKET*>(packets);
    handedOut.insert(handedOut.end(), first, first + (taken > 0 ? taken : 0));
    return taken;
}

namespace {

using namespace xi_test;

constexpr int32_t kScreenWidth = 1024;
constexpr int32_t kScreenHeight = 768;

xcb_input_fp3232_t fixedOf(double value) {
    const double integral = std::floor(value);
    return fixed(static_cast<int32_t>(integral),
                 static_cast<uint32_t>(std::ldexp(value - integral, 32)));
}

// Where the pen is: root pixels with a fraction (the compositor's wl_fixed), and its
// pressure and tilt.
struct ScreenPen {
    double x = 0;
    double y = 0;
    int32_t pressure = 0;
    int32_t tiltX = 0;
    int32_t tiltY = 0;
};

class XiXwayland : public XInputLayers {
protected:
    void SetUp() override {
        XInputLayers::SetUp();
        state.screenWidth = kScreenWidth;
        state.screenHeight = kScreenHeight;
    }
    void TearDown() override { closeContext(); }

    // What Xwayland sends for the pen at `pen`: raw x and y in root pixels, processed x and
    // y scaled into 0..262143 (raw × 262144 / the screen's size), pressure and tilt the
    // same in both lists.
    static Bytes xwaylandEvent(uint16_t type, uint8_t device, const ScreenPen& pen,
                               uint32_t button = 0) {
        const auto same = [](int32_t value) { return fixed(value); };
        const std::vector<BothValues> values = {
            {0, fixedOf(pen.x * (kXwaylandMaxXY + 1) / kScreenWidth), fixedOf(pen.x)},
            {1, fixedOf(pen.y * (kXwaylandMaxXY + 1) / kScreenHeight), fixedOf(pen.y)},
            {2, same(pen.pressure), same(pen.pressure)},
            {3, same(pen.tiltX), same(pen.tiltX)},
            {4, same(pen.tiltY), same(pen.tiltY)},
            {5, same(0), same(0)},
        };
        return rawEventOf(type, device, device, values, button);
    }
    void moveTo(uint8_t device, const ScreenPen& pen) {
        feed(xwaylandEvent(XCB_INPUT_RAW_MOTION, device, pen));
    }

    // A new stand-in X server with these devices, and the library's context opened on it
    // through the driver, the library as at load: no cursor's calibration from before.
    static void openLibrary(const std::vector<Device>& devices) {
        closeContext();
        tabletState = kInitialTabletState;
        fake_xcb::Server& x = serveDevices(devices);
        x.screenWidth = kScreenWidth;
        x.screenHeight = kScreenHeight;
        ASSERT_TRUE(openContext());
    }

    // The server sends `events`, and the library reads: its record of the newest packet,
    // with everything the driver handed it on the way in handedOut.
    static PacketRecord libraryReads(const std::vector<Bytes>& events) {
        fake_xcb::Server& x = fake_xcb::server();
        x.events.insert(x.events.end(), events.begin(), events.end());
        handedOut.clear();
        PacketRecord record{};
        EXPECT_EQ(readNewest(record), 1);
        return record;
    }

    // The library's pressure and its span.
    static std::vector<int32_t> pressureOf(const PacketRecord& record) {
        return {record.elements[packetPressure], record.elements[packetPressureSpan]};
    }
};

TEST_F(XiXwayland, ASeatsThreeDevicesAreOneTabletsPuckStylusAndEraser) {
    // Two seats; the XI 1 type of every device is the first device's, which says nothing.
    std::vector<Device> devices{masterPointer()};
    for (const std::vector<Device>& seat : {xwaylandSeat(13, 20), xwaylandSeat(4, 30)}) {
        devices.insert(devices.end(), seat.begin(), seat.end());
    }
    scan(devices);
    answerRefresh();
    struct Case {
        uint8_t device;
        uint32_t cursor;
        bool eraser;
    };
    const Case cases[] = {
        {22, 0, false}, {20, 1, false}, {21, 2, true},  // seat 13: puck, stylus, eraser
        {32, 3, false}, {30, 4, false}, {31, 5, true},  // seat 4
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "device " << int{test.device});
        moveTo(test.device, {100, 100});
        const PACKET packet = onlyPacket();
        EXPECT_EQ(packet.pkCursor, test.cursor);
        EXPECT_EQ(packet.pkOrientation.orAltitude, test.eraser ? -900 : 900);
        // Each cursor answers for itself, the puck too.
        EXPECT_EQ(answerInfo(state, WTI_CURSORS + test.cursor, CSR_NPBUTTON, nullptr), 1u);
    }
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 6, CSR_NPBUTTON, nullptr), 0u);  // no third seat
}

TEST_F(XiXwayland, PacketsMapThroughTheDefaultContextToWhereThePenIsOnTheScreen) {
    scan(xwaylandSeat());
    answerRefresh();
    LOGCONTEXTA context{};
    ASSERT_EQ(answerInfo(state, WTI_DEFSYSCTX, 0, &context), sizeof context);
    EXPECT_EQ(context.lcOutExtX, kXwaylandMaxXY + 1);
    EXPECT_EQ(context.lcOutExtY, kXwaylandMaxXY + 1);
    EXPECT_EQ(context.lcSysExtX, kScreenWidth);
    EXPECT_EQ(context.lcSysExtY, kScreenHeight);

    // Packets are whole device units, so the formulas land within half of one of them
    // (1/512 pixel across, 1/683 down) of the pen: as exact as whole units allow, and a y
    // flipped one unit off fails.
    const double halfUnitX = 0.5 * context.lcSysExtX / context.lcOutExtX + 1e-9;
    const double halfUnitY = 0.5 * context.lcSysExtY / context.lcOutExtY + 1e-9;
    const ScreenPen places[] = {
        {0, 0},          {512, 384},          {320.25, 256.5},     {1023.996, 767.996},
        {575.5, 447.75}, {1.00390625, 766.1}, {700.3, 0.00390625},
    };
    for (const uint8_t device : {kXwaylandStylusId, kXwaylandEraserId, kXwaylandPuckId}) {
        for (const ScreenPen& pen : places) {
            SCOPED_TRACE(testing::Message()
                         << "device " << int{device} << " at " << pen.x << ", " << pen.y);
            moveTo(device, pen);
            const PACKET packet = onlyPacket();
            const double screenX =
                static_cast<double>(packet.pkX) * context.lcSysExtX / context.lcOutExtX;
            const double screenY = static_cast<double>(context.lcOutExtY - 1 - packet.pkY) *
                                   context.lcSysExtY / context.lcOutExtY;
            EXPECT_NEAR(screenX, pen.x, halfUnitX);
            EXPECT_NEAR(screenY, pen.y, halfUnitY);
        }
    }
}

TEST_F(XiXwayland, PressureCountsFromTheAxisMinimumWhileTheTipIsDown) {
    struct Case {
        const char* what;
        int32_t minimum;
        int32_t maximum;
        std::vector<int32_t> tipDownPressures;  // where the compositor put the tip down
    };
    const Case cases[] = {
        {"Xwayland's axis", 0, kXwaylandMaxPressure, {0, 1, 300, 831, 832, 40000}},
        {"an axis below 0", -100, 100, {-100, -99, 0, 100}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<Device> seat = xwaylandSeat();
        for (Device& device : seat) {
            device.valuators[2].minimum = test.minimum;
            device.valuators[2].maximum = test.maximum;
        }
        openLibrary(seat);  // with a "Wacom Pressure Threshold" of 26 answered: it counts not
        const auto minimum = static_cast<uint32_t>(test.minimum);
        for (const uint32_t cursor : {0u, 1u, 2u}) {
            uint32_t marks[2] = {0xEEEEEEEE, 0xEEEEEEEE};
            EXPECT_EQ(WTInfoA(WTI_CURSORS + cursor, CSR_NPBTNMARKS, marks), sizeof marks);
            EXPECT_THAT(marks, ElementsAre(minimum, minimum)) << "cursor " << cursor;
        }
        for (const int32_t pressure : test.tipDownPressures) {
            SCOPED_TRACE(pressure);
            const ScreenPen pen{100, 100, pressure};
            // The pressure told, counted from the axis minimum, over the axis's span.
            const std::vector<int32_t> expected = {pressure - test.minimum,
                                                   test.maximum - test.minimum};
            const PacketRecord down = libraryReads(
                {xwaylandEvent(XCB_INPUT_RAW_BUTTON_PRESS, kXwaylandStylusId, pen, 1)});
            ASSERT_EQ(handedOut.size(), 1u);
            ASSERT_EQ(handedOut[0].pkButtons, 1u);
            // Never negative while the tip is down: the same count as with it up.
            EXPECT_EQ(pressureOf(down), expected);
            const PacketRecord up = libraryReads(
                {xwaylandEvent(XCB_INPUT_RAW_BUTTON_RELEASE, kXwaylandStylusId, pen, 1)});
            EXPECT_EQ(pressureOf(up), expected);
        }
    }
}

TEST_F(XiXwayland, TheLastMotionWithoutPressureIsThePacketThatSaysThePenLeft) {
    openLibrary(xwaylandSeat());
    // As measured: a stroke, the tip up, then one more motion at the last place with
    // pressure 0 and tilt 0, and then silence. No proximity event comes. The library's
    // read takes all of it, and ends on an empty poll.
    const PacketRecord record = libraryReads({
        xwaylandEvent(XCB_INPUT_RAW_MOTION, kXwaylandStylusId, {400, 300, 0, 10, -10}),
        xwaylandEvent(XCB_INPUT_RAW_BUTTON_PRESS, kXwaylandStylusId, {400, 300, 500, 10, -10}, 1),
        xwaylandEvent(XCB_INPUT_RAW_MOTION, kXwaylandStylusId, {410, 305, 20000, 10, -10}),
        xwaylandEvent(XCB_INPUT_RAW_BUTTON_RELEASE, kXwaylandStylusId, {410, 305, 20000, 10, -10},
                      1),
        xwaylandEvent(XCB_INPUT_RAW_MOTION, kXwaylandStylusId, {410, 305, 0, 0, 0}),
    });
    // That empty poll completes no proximity change here: the five packets are all.
    ASSERT_EQ(handedOut.size(), 5u);
    const PACKET& left = handedOut.back();
    EXPECT_EQ(left.pkButtons, 0u);
    EXPECT_EQ(left.pkNormalPressure, 0u);
    EXPECT_EQ(left.pkX, handedOut[3].pkX);
    EXPECT_EQ(left.pkY, handedOut[3].pkY);
    EXPECT_EQ(left.pkOrientation.orAltitude, 900);
    // What the program sees: the pressure told, 0, on Xwayland's axis of 0..65535.
    EXPECT_EQ(pressureOf(record), (std::vector<int32_t>{0, kXwaylandMaxPressure}));
    PacketRecord none{};
    EXPECT_EQ(readNewest(none), 0);  // and a poll after that gets nothing
}

}  // namespace
