// The X Input driver's tool model: device discovery and tool naming, cursor numbers that
// stay, sparse valuator masks, slave and master copies, what is flagged to be asked again,
// proximity, and devices that go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "xi_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using namespace xi_test;

class XiTools : public XInputLayers {};

// --- Discovery and tools ---

TEST_F(XiTools, FindsOnlyEnabledSlavePointersWithPositionAndPressure) {
    struct Case {
        const char* what;
        Device device;
        bool pen;
    };
    Device noPressure = stylus();  // Xvfb's devices have no pressure axis
    noPressure.valuators.erase(noPressure.valuators.begin() + 2);
    Device floating = stylus();
    floating.use = XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE;
    Device disabled = stylus();
    disabled.enabled = false;
    Device keyboard = stylus();
    keyboard.use = XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD;
    Device relative = stylus();  // labels decide, not valuator numbers
    relative.valuators[0].label = 777;
    const Case cases[] = {
        {"the wacom stylus", stylus(), true},       {"no pressure axis", noPressure, false},
        {"floating slave", floating, true},         {"disabled", disabled, false},
        {"master pointer", masterPointer(), false}, {"keyboard", keyboard, false},
        {"no Abs X label", relative, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        SetUp();
        scan({test.device});
        EXPECT_EQ(scanHasPen(*scanned, state.atoms), test.pen);
        EXPECT_EQ(hasTablet(state), test.pen);
        LOGCONTEXTA record{};
        EXPECT_EQ(answerInfo(state, WTI_DEFSYSCTX, 0, &record), test.pen ? sizeof record : 0u);
    }
}

TEST_F(XiTools, NamesToolsByOneTableOfLastWordsAfterTheXi1TypeOnXorg) {
    struct Case {
        const char* name;
        KnownAtom type;  // atomAbsX: a type that is neither STYLUS nor ERASER
        ToolRole role;
        const char* tablet;
        bool xwayland;  // reads the processed values, and the compositor puts the tip down
    };
    const Case cases[] = {
        // The wacom driver: the XI 1 type, or else the name.
        {"Wacom Intuos Pro M Pen stylus", atomStylusType, roleStylus, "Wacom Intuos Pro M Pen",
         false},
        {"Wacom Intuos Pro M Pen eraser", atomEraserType, roleEraser, "Wacom Intuos Pro M Pen",
         false},
        {"Wacom Intuos Pro M Pen cursor", atomAbsX, rolePuck, "Wacom Intuos Pro M Pen", false},
        {"Virtual Pen Tablet eraser", atomAbsX, roleEraser, "Virtual Pen Tablet", false},
        {"Some Tablet ERASER  ", atomAbsX, roleEraser, "Some Tablet", false},
        {"Some Tablet Stylus", atomAbsX, roleStylus, "Some Tablet", false},
        {"Tablet Pen", atomAbsX, roleStylus, "Tablet Pen", false},
        {"Erasers United", atomAbsX, roleStylus, "Erasers United", false},
        {"Odd Tablet eraser", atomStylusType, roleStylus, "Odd Tablet", false},  // the type wins
        {"Odd Tablet stylus", atomEraserType, roleEraser, "Odd Tablet", false},
        // Xwayland: the seat suffix set aside and kept in the tablet's name, and the name
        // alone decides, whatever the type says.
        {"xwayland-tablet stylus:13", atomAbsX, roleStylus, "xwayland-tablet:13", true},
        {"xwayland-tablet eraser:4", atomAbsX, roleEraser, "xwayland-tablet:4", true},
        {"xwayland-tablet cursor:4", atomAbsX, rolePuck, "xwayland-tablet:4", true},
        {"xwayland-tablet eraser:4", atomStylusType, roleEraser, "xwayland-tablet:4", true},
        {"xwayland-tablet stylus:4", atomEraserType, roleStylus, "xwayland-tablet:4", true},
        // Digits that are no seat suffix stay where they are.
        {"Wacom Intuos4 6x9 eraser", atomAbsX, roleEraser, "Wacom Intuos4 6x9", false},
        {"Tablet 12:34 eraser", atomAbsX, roleEraser, "Tablet 12:34", false},
        {"Tablet eraser 2", atomAbsX, roleStylus, "Tablet eraser 2", false},
        {"Tablet eraser:", atomAbsX, roleStylus, "Tablet eraser:", false},
        {"Tablet eraser:4a", atomAbsX, roleStylus, "Tablet eraser:4a", false},
        {"Tablet eraser::4", atomAbsX, roleStylus, "Tablet eraser::4", false},
        // The libinput driver's tools: a last word of no tool, so a stylus of its own name.
        {"Wacom Intuos S Pen Pen (0)", atomAbsX, roleStylus, "Wacom Intuos S Pen Pen (0)", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.name << ", type " << test.type);
        ScannedDevice device{};
        std::snprintf(device.name, sizeof device.name, "%s", test.name);
        device.typeAtom = atom(test.type);
        const DeviceKind kind = deviceKind(device, state.atoms);
        EXPECT_EQ(kind.role, test.role);
        EXPECT_EQ(kind.coordinates,
                  test.xwayland ? CoordinateSource::transformed : CoordinateSource::inputDriver);
        EXPECT_EQ(kind.tip, test.xwayland ? TipSource::compositor : TipSource::inputDriver);
        char tablet[kNameCapacity];
        tabletNameOf(test.name, tablet);
        EXPECT_STREQ(tablet, test.tablet);
    }
}

TEST_F(XiTools, WithoutXi1TypeAtomsTheNameDecides) {
    state.atoms[atomStylusType] = 0;
    state.atoms[atomEraserType] = 0;
    Device unnamedType = eraser();
    unnamedType.typeAtom = 0;
    scan({stylus(), unnamedType});
    move(kEraserId, {});
    EXPECT_EQ(onlyPacket().pkCursor, kEraserCursor);
}

TEST_F(XiTools, CursorsAreThreePerTabletAndStayWhileTheConnectionLasts) {
    scan({masterPointer(), stylus(10, "Tablet A Pen"), eraser(11, "Tablet A Pen"),
          stylus(12, "Tablet B Pen")});
    auto cursorOf = [&](uint8_t device) {
        move(device, {});
        const std::vector<PACKET> taken = packets();
        return taken.size() == 1 ? taken[0].pkCursor : 0u;
    };
    EXPECT_EQ(cursorOf(10), 1u);
    EXPECT_EQ(cursorOf(11), 2u);
    EXPECT_EQ(cursorOf(12), 4u);

    // Replugged in the other order, under other ids: each tool keeps its number (and
    // those that were in proximity leave).
    scan({eraser(20, "Tablet B Pen"), stylus(21, "Tablet B Pen"), stylus(22, "Tablet A Pen")});
    EXPECT_EQ(packets().size(), 3u);
    EXPECT_EQ(cursorOf(21), 4u);
    EXPECT_EQ(cursorOf(20), 5u);
    EXPECT_EQ(cursorOf(22), 1u);
    // Tablet A's eraser is gone, yet its cursor still answers what it was.
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 2, CSR_NPBUTTON, nullptr), 1u);

    // Two tablets of one model have the same names: the second gets its own cursors.
    scan({stylus(30, "Twin Pen"), stylus(31, "Twin Pen"), eraser(32, "Twin Pen")});
    packets();
    EXPECT_EQ(cursorOf(30), 7u);
    EXPECT_EQ(cursorOf(31), 10u);
    EXPECT_EQ(cursorOf(32), 8u);
}

TEST_F(XiTools, AReusedDeviceIdBelongsToItsNewTool) {
    scanPen();
    press(kStylusId, 1, {100, 100, 5000});
    packets();
    // The stylus goes; its id comes back as another tablet's eraser.
    scan({eraser(kEraserId), eraser(kStylusId, "Other Tablet")});
    answerRefresh();
    packets();
    move(kStylusId, {200, 200, 0});
    const PACKET packet = onlyPacket();
    EXPECT_EQ(packet.pkCursor, 5u);
    EXPECT_EQ(packet.pkButtons, 0u);  // the old stylus's held tip is not the eraser's
}

// --- Sparse masks and duplicates ---

TEST_F(XiTools, AnAxisLeftOutOfTheMaskKeepsItsLastValue) {
    scanPen();
    move(kStylusId, {100, 200, 300, 20, -20});
    const PACKET full = onlyPacket();
    feed(rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, {{0, 150}}));
    PACKET sparse = onlyPacket();
    EXPECT_EQ(sparse.pkX, 150);
    EXPECT_EQ(sparse.pkY, full.pkY);
    EXPECT_EQ(sparse.pkNormalPressure, 300u);
    EXPECT_EQ(sparse.pkOrientation.orAzimuth, full.pkOrientation.orAzimuth);
    EXPECT_EQ(sparse.pkOrientation.orAltitude, full.pkOrientation.orAltitude);

    // Valuators the device does not have (here one in the mask's second word) are skipped,
    // and the values after them still land where they belong.
    feed(rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, {{1, 400}, {40, 7}, {2, 900}}));
    sparse = onlyPacket();
    EXPECT_EQ(sparse.pkX, 150);
    EXPECT_EQ(sparse.pkY, kMaxY - 400);
    EXPECT_EQ(sparse.pkNormalPressure, 900u);
}

TEST_F(XiTools, KeepsTheSlavesEventAndDropsTheMastersCopy) {
    scanPen();
    const std::vector<Value> values = allValues({10, 20, 30});
    feed(rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, values));
    feed(rawEvent(XCB_INPUT_RAW_MOTION, kMasterPointer, kStylusId, values));
    feed(rawEvent(XCB_INPUT_RAW_BUTTON_PRESS, kMasterPointer, kStylusId, values, 1));
    const std::vector<PACKET> taken = packets();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].pkButtons, 0u);  // the master's press changed nothing
    // Events of devices that are no tool are no packets either.
    feed(rawEvent(XCB_INPUT_RAW_MOTION, 40, 40, values));
    EXPECT_TRUE(packets().empty());
}

// --- What must be asked again ---

TEST_F(XiTools, AThresholdChangeIsReadAgain) {
    scanPen();
    feed(propertyChanged(kStylusId, atom(atomPressureThreshold)));
    EXPECT_TRUE(findTool(state, kStylusId)->thresholdChanged);
    answerRefresh({1, 2, 3}, integerPropertyReply(60));
    EXPECT_THAT(marksAnswer(kStylusCursor), ElementsAre(1408u, 1920u));
    feed(propertyChanged(kStylusId, atom(atomAbsX)));  // another property
    EXPECT_FALSE(refreshNeeded(state));
}

TEST_F(XiTools, EachReplyClearsItsFlagAndOneThatDidNotComeKeepsWhatWasKnown) {
    scan({masterPointer(), stylus(), eraser()});
    EXPECT_TRUE(refreshNeeded(state));
    answerRefresh({3, 1, 2}, integerPropertyReply(60));
    EXPECT_FALSE(refreshNeeded(state));

    // A rescan whose query failed (the server went away): the tools stay as they were.
    feed(hierarchyChanged());
    ASSERT_TRUE(refreshNeeded(state));
    parseDeviceQuery(nullptr, 0, state.atoms, *scanned);
    applyScan(state, *scanned);
    EXPECT_FALSE(refreshNeeded(state));
    move(kStylusId, {5, 5});
    EXPECT_EQ(onlyPacket().pkCursor, kStylusCursor);

    // A map change whose reply did not come: the map stays.
    feed(deviceMappingNotify(kStylusId));
    Tool& tool = *findTool(state, kStylusId);
    applyButtonMap(tool, parseButtonMap(nullptr, 0));
    EXPECT_FALSE(refreshNeeded(state));
    EXPECT_EQ(buttonMapAnswer(kStylusCursor)[0], 2);

    // A threshold change whose reply did not come: the threshold is unknown, and the marks
    // are the default's on this axis.
    EXPECT_THAT(marksAnswer(kStylusCursor), ElementsAre(1408u, 1920u));
    feed(propertyChanged(kStylusId, atom(atomPressureThreshold)));
    applyPressureThreshold(tool, parseIntegerProperty(nullptr, 0));
    EXPECT_FALSE(refreshNeeded(state));
    EXPECT_THAT(marksAnswer(kStylusCursor), ElementsAre(320u, 832u));
}

// --- Proximity ---

TEST_F(XiTools, LeavingMakesOnePacketAtTheMergedPositionWithoutButtonsOrPressure) {
    scanPen();
    press(kStylusId, 1, {500, 600, 20000, 10, -10});
    packets();
    feed(proximityEvent(false, kStylusId, true));
    EXPECT_TRUE(packets().empty());  // waits for the valuators that come with it
    feed(deviceValuatorEvent(kStylusId, 0, {700, 800, 12345, 10, -10, 0}));
    const PACKET left = onlyPacket();
    EXPECT_EQ(left.pkCursor, kStylusCursor);
    EXPECT_EQ(left.pkX, 700);
    EXPECT_EQ(left.pkY, kMaxY - 800);
    EXPECT_EQ(left.pkButtons, 0u);
    EXPECT_EQ(left.pkNormalPressure, 0u);
    EXPECT_EQ(left.pkOrientation.orAzimuth, 450);

    // Coming back holds no button, and makes no packet until the pen moves.
    feed(proximityEvent(true, kStylusId, true));
    feed(deviceValuatorEvent(kStylusId, 0, {100, 100, 0, 0, 0, 0}));
    EXPECT_TRUE(packets().empty());
    move(kStylusId, {110, 100});
    EXPECT_EQ(onlyPacket().pkButtons, 0u);
}

TEST_F(XiTools, ProximityCompletesHoweverItsValuatorsCome) {
    struct Case {
        const char* what;
        std::vector<Bytes> events;
        int32_t x;  // of the one packet that says the pen left
    };
    const Case cases[] = {
        {"no valuators follow", {proximityEvent(false, kStylusId, false)}, 500},
        {"in two parts",
         {proximityEvent(false, kStylusId, true),
          deviceValuatorEvent(kStylusId, 0, {1, 2, 3, 4, 5, 6}, true),
          deviceValuatorEvent(kStylusId, 6, {7, 8})},
         1},
        {"x alone, from valuator 0",
         {proximityEvent(false, kStylusId, true), deviceValuatorEvent(kStylusId, 0, {900})},
         900},
        {"a count of 200 in a six-value event",
         {proximityEvent(false, kStylusId, true),
          deviceValuatorEvent(kStylusId, 0, {42, 0, 0, 0, 0, 0}, false, 200)},
         42},
        {"values past the device's axes",
         {proximityEvent(false, kStylusId, true), deviceValuatorEvent(kStylusId, 250, {1, 2, 3})},
         500},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        SetUp();
        scanPen();
        move(kStylusId, {500, 600});
        packets();
        for (const Bytes& event : test.events) {
            feed(event);
        }
        const PACKET left = onlyPacket();
        EXPECT_EQ(left.pkX, test.x);
        EXPECT_EQ(left.pkNormalPressure, 0u);
    }
}

TEST_F(XiTools, AnotherEventCompletesAProximityChangeFirst) {
    scanPen();
    move(kStylusId, {500, 600, 100});
    packets();
    feed(proximityEvent(false, kStylusId, true));
    move(kEraserId, {1, 2, 3});  // the valuators never came
    const std::vector<PACKET> taken = packets();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].pkCursor, kStylusCursor);
    EXPECT_EQ(taken[0].pkX, 500);
    EXPECT_EQ(taken[0].pkNormalPressure, 0u);
    EXPECT_EQ(taken[1].pkCursor, kEraserCursor);
    // A valuator event of the other tool completes it too.
    feed(proximityEvent(false, kEraserId, true));
    feed(deviceValuatorEvent(kStylusId, 0, {9}));
    ASSERT_EQ(packets().size(), 1u);
}

// --- Devices that go ---

TEST_F(XiTools, AToolThatGoesStopsWithAPacketAndTheOtherGoesOn) {
    scanPen();
    press(kStylusId, 1, {300, 400, 20000});
    move(kEraserId, {1, 1, 0});
    packets();
    // `xinput disable` of the stylus: the hierarchy changes, a rescan finds it disabled.
    feed(hierarchyChanged());
    EXPECT_TRUE(refreshNeeded(state));
    Device disabled = stylus();
    disabled.enabled = false;
    scan({masterPointer(), disabled, eraser()});
    answerRefresh();
    const PACKET left = onlyPacket();
    EXPECT_EQ(left.pkCursor, kStylusCursor);
    EXPECT_EQ(left.pkX, 300);
    EXPECT_EQ(left.pkButtons, 0u);
    EXPECT_EQ(left.pkNormalPressure, 0u);

    move(kStylusId, {5, 5, 5});
    EXPECT_TRUE(packets().empty());
    move(kEraserId, {6, 6, 6});
    EXPECT_EQ(onlyPacket().pkCursor, kEraserCursor);
    EXPECT_TRUE(hasTablet(state));

    // Both gone: no tablet, and no packet for a tool that was not in proximity.
    feed(proximityEvent(false, kEraserId, false));
    packets();
    scan({masterPointer()});
    EXPECT_TRUE(packets().empty());
    EXPECT_FALSE(hasTablet(state));
    // Enabled again: the same cursor.
    scanPen();
    move(kStylusId, {5, 5, 5});
    EXPECT_EQ(onlyPacket().pkCursor, kStylusCursor);
}

}  // namespace
