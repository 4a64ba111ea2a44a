// The X Input driver on Xwayland's devices, fed events shaped as Xwayland 22.1 sends them:
// a seat's three devices as one tablet, positions from the processed valuators that map
// to the screen through the default context, press marks at the axis minimum, and the
// last motion with no pressure as the only sign that the pen left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "xi_fixture.h"

using ::testing::ElementsAre;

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

    // The library's pressure rule for a packet, with the cursor's own answers: the pressure
    // over the press mark while the tip's logical button is down, else over the axis
    // minimum (tablet/reader.cpp).
    int32_t reportedPressure(const PACKET& packet) {
        uint8_t tip = 255;
        answerInfo(state, WTI_CURSORS + packet.pkCursor, CSR_NPBUTTON, &tip);
        const uint8_t button = buttonMapAnswer(packet.pkCursor)[tip];
        AXIS axis{};
        answerInfo(state, WTI_DEVICES + 0, DVC_NPRESSURE, &axis);
        const bool down = ((packet.pkButtons >> (button % 32)) & 1u) != 0;
        const uint32_t base =
            down ? marksAnswer(packet.pkCursor)[1] : static_cast<uint32_t>(axis.axMin);
        return static_cast<int32_t>(packet.pkNormalPressure - base);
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
        SetUp();
        std::vector<Device> seat = xwaylandSeat();
        for (Device& device : seat) {
            device.valuators[2].minimum = test.minimum;
            device.valuators[2].maximum = test.maximum;
        }
        scan(seat);
        answerRefresh();  // with a "Wacom Pressure Threshold" of 26 answered: it counts not
        const auto minimum = static_cast<uint32_t>(test.minimum);
        for (const uint32_t cursor : {0u, 1u, 2u}) {
            EXPECT_THAT(marksAnswer(cursor), ElementsAre(minimum, minimum)) << "cursor " << cursor;
        }
        for (const int32_t pressure : test.tipDownPressures) {
            SCOPED_TRACE(pressure);
            feed(xwaylandEvent(XCB_INPUT_RAW_BUTTON_PRESS, kXwaylandStylusId, {100, 100, pressure},
                               1));
            const PACKET down = onlyPacket();
            ASSERT_EQ(down.pkButtons, 1u);
            // Never negative while the tip is down: the same count as with it up.
            EXPECT_EQ(reportedPressure(down), pressure - test.minimum);
            feed(xwaylandEvent(XCB_INPUT_RAW_BUTTON_RELEASE, kXwaylandStylusId,
                               {100, 100, pressure}, 1));
            EXPECT_EQ(reportedPressure(onlyPacket()), pressure - test.minimum);
        }
    }
}

TEST_F(XiXwayland, TheLastMotionWithoutPressureIsThePacketThatSaysThePenLeft) {
    scan(xwaylandSeat());
    answerRefresh();
    // As measured: a stroke, the tip up, then one more motion at the last place with
    // pressure 0 and tilt 0, and then silence. No proximity event comes.
    moveTo(kXwaylandStylusId, {400, 300, 0, 10, -10});
    feed(xwaylandEvent(XCB_INPUT_RAW_BUTTON_PRESS, kXwaylandStylusId, {400, 300, 500, 10, -10}, 1));
    moveTo(kXwaylandStylusId, {410, 305, 20000, 10, -10});
    feed(xwaylandEvent(XCB_INPUT_RAW_BUTTON_RELEASE, kXwaylandStylusId, {410, 305, 20000, 10, -10},
                       1));
    moveTo(kXwaylandStylusId, {410, 305, 0, 0, 0});
    const std::vector<PACKET> taken = packets();
    ASSERT_EQ(taken.size(), 5u);
    const PACKET& left = taken.back();
    EXPECT_EQ(left.pkButtons, 0u);
    EXPECT_EQ(left.pkNormalPressure, 0u);
    EXPECT_EQ(reportedPressure(left), 0);
    EXPECT_EQ(left.pkX, taken[3].pkX);
    EXPECT_EQ(left.pkY, taken[3].pkY);
    EXPECT_EQ(left.pkOrientation.orAltitude, 900);
    // An empty queue completes no proximity change here: nothing more comes.
    finishProximity(state);
    EXPECT_TRUE(packets().empty());
}

}  // namespace
