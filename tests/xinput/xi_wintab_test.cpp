// The X Input driver's Wintab answers: positions, the default context, orientation from
// tilt, buttons through the X button map and what the library's pressure rule makes of
// them, press marks, and questions it has no answer to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "xi_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using namespace xi_test;

class XiWintab : public XInputLayers {};

// --- Positions ---

TEST_F(XiWintab, ReportsXFromTheAxisMinimumAndFlipsY) {
    struct Case {
        int32_t minimumX, maximumX, minimumY, maximumY;
        int32_t rawX, rawY;
        int32_t x, y;
    };
    const Case cases[] = {
        {0, kMaxX, 0, kMaxY, 0, 0, 0, 18000},          // top left
        {0, kMaxX, 0, kMaxY, 24000, 18000, 24000, 0},  // bottom right
        {0, kMaxX, 0, kMaxY, 12000, 4500, 12000, 13500},
        {-500, 23500, 100, 18100, -500, 100, 0, 18000},  // ranges that do not start at 0
        {-500, 23500, 100, 18100, 23500, 18100, 24000, 0},
        {0, kMaxX, 0, kMaxY, 30000, -20, 30000, 18020},  // beyond the range: passed on
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "raw " << test.rawX << ", " << test.rawY);
        SetUp();
        scan({wacomTool(kStylusId, "Pen stylus", atomStylusType, test.minimumX, test.maximumX,
                        test.minimumY, test.maximumY)});
        move(kStylusId, {test.rawX, test.rawY});
        const PACKET packet = onlyPacket();
        EXPECT_EQ(packet.pkX, test.x);
        EXPECT_EQ(packet.pkY, test.y);
        EXPECT_EQ(packet.pkZ, 0);
    }
}

TEST_F(XiWintab, DefaultContextCoversTheTabletAtFullResolutionAndTheScreen) {
    scan({wacomTool(kStylusId, "Pen stylus", atomStylusType, -500, 23500, 100, 18100)});
    LOGCONTEXTA record{};
    ASSERT_EQ(answerInfo(state, WTI_DEFSYSCTX, 0, &record), 172u);
    EXPECT_EQ(record.lcDevice, 0u);
    EXPECT_EQ(record.lcPktData, kPacketData);
    EXPECT_EQ(record.lcPktMode, 0u);
    EXPECT_EQ(record.lcInOrgX, -500);
    EXPECT_EQ(record.lcInOrgY, 100);
    EXPECT_EQ(record.lcInExtX, 24001);
    EXPECT_EQ(record.lcInExtY, 18001);
    EXPECT_EQ(record.lcOutOrgX, 0);
    EXPECT_EQ(record.lcOutOrgY, 0);
    EXPECT_EQ(record.lcOutExtX, 24001);
    EXPECT_EQ(record.lcOutExtY, 18001);  // positive: y grows upward, as packets carry it
    EXPECT_EQ(record.lcSysOrgX, 0);
    EXPECT_EQ(record.lcSysOrgY, 0);
    EXPECT_EQ(record.lcSysExtX, 1920);
    EXPECT_EQ(record.lcSysExtY, 1080);
    EXPECT_NE(record.lcName[0], '\0');
    EXPECT_EQ(answerInfo(state, WTI_DEFSYSCTX, 0, nullptr), 172u);
    EXPECT_EQ(answerInfo(state, WTI_DEFSYSCTX, 1, &record), 0u);  // single fields: not given

    AXIS pressure{};
    ASSERT_EQ(answerInfo(state, WTI_DEVICES + 0, DVC_NPRESSURE, &pressure), 16u);
    EXPECT_EQ(pressure.axMin, 0);
    EXPECT_EQ(pressure.axMax, kMaxPressure);
    EXPECT_EQ(answerInfo(state, WTI_DEVICES + 1, DVC_NPRESSURE, &pressure), 0u);
}

TEST_F(XiWintab, TiltBecomesAzimuthAndAltitude) {
    scanPen();
    // About ten degrees right and ten toward the top, at 57 units per radian.
    move(kStylusId, {0, 0, 0, 10, -10});
    ORIENTATION orientation = onlyPacket().pkOrientation;
    EXPECT_EQ(orientation.orAzimuth, 450);
    EXPECT_NEAR(orientation.orAltitude, 760, 2);
    move(kEraserId, {0, 0, 0, 0, 0});
    orientation = onlyPacket().pkOrientation;
    EXPECT_EQ(orientation.orAltitude, -900);
    EXPECT_EQ(orientation.orTwist, 0);
}

// --- Orientation: the geometry of a pen ---

double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

struct TiltCase {
    double tiltX;  // degrees; positive: the pen's top leans right
    double tiltY;  // degrees; positive: toward the tablet's bottom
    int azimuth;   // tenths of a degree, clockwise from the tablet's top
    int altitude;  // tenths of a degree above the tablet
};

// Expected values from the pen's geometry alone: a lean in one plane by θ leaves the pen
// 90° - θ above the tablet; a lean of 10° in both planes points halfway between them,
// atan(1 / (sqrt 2 · tan 10°)) = 76.0° above the tablet.
const TiltCase kTiltCases[] = {
    {0, 0, 0, 900},                              // upright
    {0, -30, 0, 600},                            // toward the top
    {30, 0, 900, 600},                           // toward the right
    {0, 30, 1800, 600},                          // toward the bottom
    {-30, 0, 2700, 600},                         // toward the left
    {10, -10, 450, 760},                         // toward the top right
    {10, 10, 1350, 760},                         // bottom right
    {-10, 10, 2250, 760},                        // bottom left
    {-10, -10, 3150, 760},                       // top left
    {60, 0, 900, 300},     {45, -45, 450, 353},  // atan(1 / sqrt 2) = 35.26°
    {1, 0, 900, 890},
};

TEST(PenOrientation, FollowsThePensGeometry) {
    for (const TiltCase& tilt : kTiltCases) {
        SCOPED_TRACE(testing::Message() << "tilt (" << tilt.tiltX << ", " << tilt.tiltY << ")");
        const ORIENTATION stylus = penOrientation(radians(tilt.tiltX), radians(tilt.tiltY), false);
        EXPECT_NEAR(stylus.orAzimuth, tilt.azimuth, 1);
        EXPECT_NEAR(stylus.orAltitude, tilt.altitude, 1);
        EXPECT_EQ(stylus.orTwist, 0);
        // The eraser end down: the same lean, below the tablet.
        const ORIENTATION eraser = penOrientation(radians(tilt.tiltX), radians(tilt.tiltY), true);
        EXPECT_EQ(eraser.orAzimuth, stylus.orAzimuth);
        EXPECT_EQ(eraser.orAltitude, -stylus.orAltitude);
    }
}

TEST(PenOrientation, StaysInWintabsRangesForAnyTilt) {
    // Up to a right angle and beyond (a sensor's nonsense): clamped, never wrapped around.
    const double tilts[] = {-1e9, -200, -90, -89.95, -64, -1,  -0.01, 0,
                            0.01, 1,    63,  89.95,  90,  200, 1e9};
    for (double x : tilts) {
        for (double y : tilts) {
            SCOPED_TRACE(testing::Message() << "tilt (" << x << ", " << y << ")");
            const ORIENTATION stylus = penOrientation(radians(x), radians(y), false);
            EXPECT_GE(stylus.orAzimuth, 0);
            EXPECT_LT(stylus.orAzimuth, 3600);
            EXPECT_GE(stylus.orAltitude, 0);
            EXPECT_LE(stylus.orAltitude, 900);
            EXPECT_LE(penOrientation(radians(x), radians(y), true).orAltitude, 0);
        }
    }
    // Nearly flat toward the right: still pointing right, barely above the tablet.
    const ORIENTATION flat = penOrientation(radians(200), 0, false);
    EXPECT_EQ(flat.orAzimuth, 900);
    EXPECT_LE(flat.orAltitude, 2);
}

// --- Buttons ---

TEST_F(XiWintab, AppliesTheDevicesButtonMapToPacketsAndTheCursorsMap) {
    struct Case {
        const char* what;
        std::vector<uint8_t> xMap;      // as `xinput set-button-map` sets it
        std::vector<uint32_t> pressed;  // raw (physical) button numbers
        uint32_t buttons;               // pkButtons
        std::vector<uint8_t> mapStart;  // CSR_BUTTONMAP[0..2]
    };
    const Case cases[] = {
        {"identity, tip", {1, 2, 3}, {1}, 0x1, {0, 1, 2}},
        {"identity, tip and barrel", {1, 2, 3}, {1, 2}, 0x3, {0, 1, 2}},
        {"identity, second barrel", {1, 2, 3}, {3}, 0x4, {0, 1, 2}},
        {"3 1 2: the tip is logical 3", {3, 1, 2}, {1}, 0x4, {2, 0, 1}},
        {"3 1 2: barrel", {3, 1, 2}, {2}, 0x1, {2, 0, 1}},
        {"tip disabled", {0, 2, 3}, {1}, 0x0, {255, 1, 2}},
        {"beyond 32 logical buttons", {40, 2, 3}, {1, 2}, 0x2, {255, 1, 2}},
        {"a map shorter than the buttons", {2}, {1, 3}, 0x6, {1, 1, 2}},
        {"no map at all", {}, {2}, 0x2, {0, 1, 2}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        SetUp();
        scan({stylus()});
        answerRefresh(test.xMap);
        for (uint32_t button : test.pressed) {
            press(kStylusId, button);
        }
        const std::vector<PACKET> taken = packets();
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.back().pkButtons, test.buttons);
        const std::vector<uint8_t> map = buttonMapAnswer(kStylusCursor);
        EXPECT_THAT(std::vector<uint8_t>(map.begin(), map.begin() + 3),
                    ElementsAreArray(test.mapStart));
        EXPECT_EQ(map[31], 31);  // buttons past the map keep their numbers
    }
}

TEST_F(XiWintab, TheLibrarysPressureButtonIsTheTipOnEachToolsOwnMap) {
    scan({stylus(), eraser()});
    answerRefresh({1, 2, 3});
    // `xinput set-button-map <eraser> 3 1 2`: the server says the eraser's map changed.
    feed(deviceMappingNotify(kEraserId));
    ASSERT_TRUE(refreshNeeded(state));
    EXPECT_TRUE(findTool(state, kEraserId)->mapChanged);
    EXPECT_FALSE(findTool(state, kStylusId)->mapChanged);
    answerRefresh({3, 1, 2});

    // What the library does with the cursor's answers: the pressure button is
    // CSR_NPBUTTON mapped through CSR_BUTTONMAP, and its bit in pkButtons shows the tip down.
    for (const auto& [device, cursor] :
         {std::pair{kStylusId, kStylusCursor}, std::pair{kEraserId, kEraserCursor}}) {
        SCOPED_TRACE(cursor);
        uint8_t tip = 0xEE;
        ASSERT_EQ(answerInfo(state, WTI_CURSORS + cursor, CSR_NPBUTTON, &tip), 1u);
        EXPECT_EQ(tip, 0);
        const uint8_t pressureButton = buttonMapAnswer(cursor)[tip];
        press(device, 1, {0, 0, 5000});
        const PACKET down = onlyPacket();
        EXPECT_EQ(down.pkButtons, 1u << pressureButton);
        release(device, 1);
        EXPECT_EQ(onlyPacket().pkButtons, 0u);
    }
    EXPECT_EQ(buttonMapAnswer(kEraserCursor)[0], 2);
}

TEST_F(XiWintab, AButtonHeldAcrossAMapChangeReportsItsNewLogicalButton) {
    scan({stylus()});
    answerRefresh({1, 2, 3});
    press(kStylusId, 2);
    EXPECT_EQ(onlyPacket().pkButtons, 0x2u);
    feed(deviceMappingNotify(kStylusId));
    answerRefresh({1, 3, 2});
    move(kStylusId, {});
    EXPECT_EQ(onlyPacket().pkButtons, 0x4u);
    // A keyboard mapping change is not a button map change.
    feed(deviceMappingNotify(kStylusId, XCB_MAPPING_KEYBOARD));
    EXPECT_FALSE(refreshNeeded(state));
}

// --- Press marks ---

TEST_F(XiWintab, PressMarksFollowTheWacomThresholdOrADefaultOnTheAxis) {
    struct Case {
        const char* what;
        bool atomExists;
        Bytes reply;
        int32_t maximumPressure;
        std::vector<uint32_t> marks;  // release, press
    };
    const Case cases[] = {
        {"the wacom default, 26", true, integerPropertyReply(26), kMaxPressure, {320, 832}},
        {"threshold 60", true, integerPropertyReply(60), kMaxPressure, {1408, 1920}},
        {"threshold 10: release not below 0",
         true,
         integerPropertyReply(10),
         kMaxPressure,
         {0, 320}},
        {"no such property on the device",
         true,
         integerPropertyReply(0, false),
         kMaxPressure,
         {320, 832}},
        {"no such atom on the server", false, {}, kMaxPressure, {320, 832}},
        {"threshold 0: meaningless", true, integerPropertyReply(0), kMaxPressure, {320, 832}},
        {"no property, another axis", true, integerPropertyReply(0, false), 2047, {10, 26}},
        {"no property, a tiny axis", true, integerPropertyReply(0, false), 10, {0, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        SetUp();
        if (!test.atomExists) {
            state.atoms[atomPressureThreshold] = 0;
        }
        Device device = stylus();
        device.valuators[2].maximum = test.maximumPressure;
        scan({device});
        Tool& tool = *findTool(state, kStylusId);
        if (test.atomExists) {
            applyPressureThreshold(tool,
                                   parseIntegerProperty(test.reply.data(), test.reply.size()));
        } else {
            applyPressureThreshold(tool, IntegerPropertyReply{});  // the driver, without the atom
        }
        EXPECT_THAT(marksAnswer(kStylusCursor), ElementsAreArray(test.marks));
    }
}

// --- Questions ---

TEST_F(XiWintab, UnknownCursorsAndQuestionsGetNothing) {
    scanPen();
    uint8_t output[172];
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 0, CSR_NPBUTTON, output), 0u);  // 3k: none
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 3, CSR_NPBUTTON, output), 0u);
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 4, CSR_NPBUTTON, output), 0u);  // no tablet 1
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 1, 1, output), 0u);
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 0xFFFFFF00u, CSR_NPBUTTON, output), 0u);
    EXPECT_EQ(answerInfo(state, WTI_DEVICES + 0, 1, output), 0u);
    EXPECT_EQ(answerInfo(state, 1, 0, output), 0u);
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 1, CSR_BUTTONMAP, nullptr), 32u);
}

}  // namespace
