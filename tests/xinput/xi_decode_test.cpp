// The X Input driver's decoding, fed hand-made replies and events: device discovery and
// tool naming, positions, buttons through the X button map, press marks, proximity,
// sparse valuator masks, slave and master duplicates, the drain, and devices that go.
#include "xi_decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xi_wire.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using namespace xinput;
using namespace xi_wire;

// The wacom driver's axes, as measured: valuators 0..5 are x, y, pressure, tilt x, tilt y
// and a wheel.
constexpr int32_t kMaxX = 24000;
constexpr int32_t kMaxY = 18000;
constexpr int32_t kMaxPressure = 65536;
constexpr uint32_t kTiltPerRadian = 57;
constexpr uint32_t kWheelLabel = 999;  // an atom the driver does not look for

// The id of the pointer that repeats its slaves' events. In such a copy the device is this id
// while the source stays the stylus, and that difference is what tells the two apart.
constexpr uint16_t kMasterPointer = 2;
constexpr uint8_t kStylusId = 10;
constexpr uint8_t kEraserId = 11;

// Cursors are numbered three to a tablet: tablet k has its stylus at 3k + 1 and its eraser at 3k +
// 2, while 3k itself names nothing. These two are the tools of tablet 0, the first one found after
// a reset.
constexpr uint32_t kStylusCursor = 1;
constexpr uint32_t kEraserCursor = 2;

// Raw device units as the X server would send them, before any conversion: y still grows downward
// here, and tilt is in the driver's units, not degrees.
struct Pen {
    int32_t x = 0;
    int32_t y = 0;
    int32_t pressure = 0;
    int32_t tiltX = 0;
    int32_t tiltY = 0;
};

// Names all six axes, so a field left out of the Pen is sent as 0 and overwrites the tool's last
// value. A test that needs an axis to keep its value must build its event with a shorter list.
std::vector<Value> allValues(const Pen& pen) {
    return {{0, pen.x}, {1, pen.y}, {2, pen.pressure}, {3, pen.tiltX}, {4, pen.tiltY}, {5, 0}};
}

class XiDecoder : public ::testing::Test {
protected:
    // Besides running before each test, this is called inside the loops over case tables, so that
    // no tool, cursor number or queued packet of one case reaches the next.
    void SetUp() override {
        resetState(state);
        // The numbers must be distinct and not zero, as a zero means that the server has no such
        // atom. They are also the same after every call, which lets devices built before a
        // repeated SetUp still match.
        for (int atom = 0; atom < knownAtomCount; ++atom) {
            state.atoms[atom] = 300 + static_cast<uint32_t>(atom);
        }
        state.xinputOpcode = kOpcode;
        state.xinputFirstEvent = kFirstEvent;
        // The default context reports this size as its system extent.
        state.screenWidth = 1920;
        state.screenHeight = 1080;
    }

    uint32_t atom(KnownAtom known) const { return state.atoms[known]; }

    // A tool as the wacom driver makes it.
    Device wacomTool(uint16_t id, const std::string& name, KnownAtom type, int32_t minimumX = 0,
                     int32_t maximumX = kMaxX, int32_t minimumY = 0,
                     int32_t maximumY = kMaxY) const {
        // A valuator's place in this list equals its number, and tests rely on that: index 0 is x
        // and index 2 is pressure when they relabel, erase or resize an axis.
        return Device{id,
                      name,
                      {{0, atom(atomAbsX), minimumX, maximumX, 100000},
                       {1, atom(atomAbsY), minimumY, maximumY, 100000},
                       {2, atom(atomAbsPressure), 0, kMaxPressure},
                       {3, atom(atomAbsTiltX), -64, 63, kTiltPerRadian},
                       {4, atom(atomAbsTiltY), -64, 63, kTiltPerRadian},
                       {5, kWheelLabel, -900, 899}},
                      XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER,
                      true,
                      atom(type)};
    }
    // The tablet's name goes before the tool word, and tools whose names agree up to that word are
    // joined into one tablet. Passing another tablet name therefore makes another tablet, with
    // cursors of its own.
    Device stylus(uint16_t id = kStylusId,
                  const std::string& tablet = "Virtual Pen Tablet Pen") const {
        return wacomTool(id, tablet + " stylus", atomStylusType);
    }
    Device eraser(uint16_t id = kEraserId,
                  const std::string& tablet = "Virtual Pen Tablet Pen") const {
        return wacomTool(id, tablet + " eraser", atomEraserType);
    }
    // What every X server has: the master pointer and XTEST's slave, neither of them a pen.
    Device masterPointer() const {
        // It has every pen axis and even the stylus type, so nothing but its use as a master can
        // keep it from being taken for a pen.
        Device master = wacomTool(kMasterPointer, "Virtual core pointer", atomStylusType);
        master.use = XCB_INPUT_DEVICE_TYPE_MASTER_POINTER;
        return master;
    }

    // Parses the two replies a scan gets and applies them, as the driver does.
    void scan(const std::vector<Device>& devices) {
        // The query must be parsed first, since the types are added to the devices it put into the
        // scan. Applying the result leaves new tools waiting for their button map and threshold
        // until answerRefresh, and queues a leaving packet for each tool that was in proximity and
        // is gone.
        const Bytes query = deviceQueryReply(devices);
        const Bytes types = deviceTypesReply(devices);
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(parseDeviceQuery(query.data(), query.size(), state.atoms, *scanned));
        parseDeviceTypes(types.data(), types.size(), *scanned);
        applyScan(state, *scanned);
    }

    // The round trips a scan or a change asks for, answered: each tool that waits for
    // its map or threshold gets these.
    void answerRefresh(const std::vector<uint8_t>& map = {1, 2, 3, 4, 5, 6, 7},
                       const Bytes& threshold = integerPropertyReply(26)) {
        // Only tools with a flag set are answered. After a notice about the eraser alone, a new
        // map reaches the eraser and the stylus keeps its old one, which the tests of separate
        // maps depend on.
        for (int tablet = 0; tablet < state.tabletCount; ++tablet) {
            for (Tool& tool : state.tablets[tablet].tools) {
                if (tool.mapChanged) {
                    const Bytes reply = buttonMapReply(map);
                    applyButtonMap(tool, reply.data(), reply.size());
                    tool.mapChanged = false;
                }
                if (tool.thresholdChanged) {
                    applyPressureThreshold(tool, threshold.data(), threshold.size());
                    tool.thresholdChanged = false;
                }
            }
        }
        // Clears the request without scanning anything. A test about a changed hierarchy has to
        // call scan itself with the new device list.
        state.rescanNeeded = false;
    }

    // The usual starting point: one tablet with cursors 1 and 2, an identity button map and a
    // threshold of 26 on both tools, and no packet queued yet.
    void scanPen() {
        scan({masterPointer(), stylus(), eraser()});
        answerRefresh();
    }

    void feed(const Bytes& event) { decodeEvent(state, event.data(), event.size()); }

    // Device and source are the same id, which marks the event as the slave's own and not a
    // master's copy.
    void move(uint8_t device, const Pen& pen) {
        feed(rawEvent(XCB_INPUT_RAW_MOTION, device, device, allValues(pen)));
    }
    // The button is the physical number, before the map. All axes are sent along, so a press
    // without a Pen also moves the tool to raw 0, 0 with no pressure.
    void press(uint8_t device, uint32_t button, const Pen& pen = {}) {
        feed(rawEvent(XCB_INPUT_RAW_BUTTON_PRESS, device, device, allValues(pen), button));
    }
    void release(uint8_t device, uint32_t button, const Pen& pen = {}) {
        feed(rawEvent(XCB_INPUT_RAW_BUTTON_RELEASE, device, device, allValues(pen), button));
    }

    // Takes everything queued, because the buffer is as large as the queue. Later calls see only
    // packets made after this one, so tests also call it and drop the result to clear what their
    // preparation produced.
    std::vector<WintabPacket> packets() {
        std::vector<WintabPacket> taken(kPacketQueueCapacity);
        taken.resize(static_cast<size_t>(
            takePackets(state, taken.data(), static_cast<int32_t>(taken.size()))));
        return taken;
    }
    // A wrong count fails the test without stopping it; the zeroed packet keeps the checks that
    // follow from reading an empty vector.
    WintabPacket onlyPacket() {
        const std::vector<WintabPacket> taken = packets();
        EXPECT_EQ(taken.size(), 1u);
        return taken.empty() ? WintabPacket{} : taken.back();
    }

    std::vector<uint8_t> buttonMapAnswer(uint32_t cursor) const {
        // The filler is not a value the tests expect, so an entry that the answer left unwritten
        // shows up in a comparison.
        std::vector<uint8_t> map(32, 0xEE);
        EXPECT_EQ(answerInfo(state, WTI_CURSORS + cursor, CSR_BUTTONMAP, map.data()), 32u);
        return map;
    }
    std::vector<uint32_t> marksAnswer(uint32_t cursor) const {
        // Two 32-bit marks, the release mark first and the press mark second, hence 8 bytes.
        std::vector<uint32_t> marks(2, 0xEEEEEEEE);
        EXPECT_EQ(answerInfo(state, WTI_CURSORS + cursor, CSR_NPBTNMARKS, marks.data()), 8u);
        return marks;
    }

    DriverState state;
    std::unique_ptr<Scan> scanned = std::make_unique<Scan>();
};

// --- Discovery and tools ---

TEST_F(XiDecoder, FindsOnlyEnabledSlavePointersWithPositionAndPressure) {
    struct Case {
        const char* what;
        Device device;
        bool pen;
    };
    Device noPressure = stylus();  // Xvfb's devices have no pressure axis
    // Only the pressure entry goes. The tilt axes and the wheel keep their numbers 3 to 5, because
    // each entry carries its own number.
    noPressure.valuators.erase(noPressure.valuators.begin() + 2);
    Device floating = stylus();
    // A floating slave is attached to no master pointer but still sends its own events, so it
    // counts as a pen.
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
        // The devices in the table were built with the atoms of the first SetUp. This one assigns
        // the same numbers, so their labels and types are still recognised.
        SetUp();
        scan({test.device});
        EXPECT_EQ(scanHasPen(*scanned), test.pen);
        EXPECT_EQ(hasTablet(state), test.pen);
        LOGCONTEXTA record{};
        EXPECT_EQ(answerInfo(state, WTI_DEFSYSCTX, 0, &record), test.pen ? sizeof record : 0u);
    }
}

TEST_F(XiDecoder, NamesToolsByTheirXi1TypeOrElseTheirNamesLastWord) {
    struct Case {
        const char* name;
        KnownAtom type;  // atomAbsX: a type that is neither STYLUS nor ERASER
        ToolRole role;
        const char* tablet;
    };
    const Case cases[] = {
        {"Wacom Intuos Pro M Pen stylus", atomStylusType, roleStylus, "Wacom Intuos Pro M Pen"},
        {"Wacom Intuos Pro M Pen eraser", atomEraserType, roleEraser, "Wacom Intuos Pro M Pen"},
        {"Virtual Pen Tablet eraser", atomAbsX, roleEraser, "Virtual Pen Tablet"},
        {"Some Tablet ERASER  ", atomAbsX, roleEraser, "Some Tablet"},
        {"Some Tablet Stylus", atomAbsX, roleStylus, "Some Tablet"},
        {"Tablet Pen", atomAbsX, roleStylus, "Tablet Pen"},
        {"Erasers United", atomAbsX, roleStylus, "Erasers United"},
        {"Odd Tablet eraser", atomStylusType, roleStylus, "Odd Tablet"},  // the type wins
        {"Odd Tablet stylus", atomEraserType, roleEraser, "Odd Tablet"},
    };
    // Role and tablet name are worked out separately. The type decides the role if it is one of
    // the two known ones, otherwise the last word does, whatever its case or trailing spaces, and
    // anything else is a stylus. The tool word is cut from the name even where the type overrules
    // it: "Odd Tablet eraser" of stylus type is a stylus of "Odd Tablet".
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScannedDevice device{};
        std::snprintf(device.name, sizeof device.name, "%s", test.name);
        device.typeAtom = atom(test.type);
        EXPECT_EQ(toolRoleOf(device, state.atoms), test.role);
        char tablet[kNameCapacity];
        tabletNameOf(test.name, tablet);
        EXPECT_STREQ(tablet, test.tablet);
    }
}

TEST_F(XiDecoder, WithoutXi1TypeAtomsTheNameDecides) {
    state.atoms[atomStylusType] = 0;
    state.atoms[atomEraserType] = 0;
    Device unnamedType = eraser();
    // The device's type and both type atoms are now 0. Two zeros must not count as a match, or
    // this eraser could be taken for a stylus and report cursor 1 instead of 2.
    unnamedType.typeAtom = 0;
    scan({stylus(), unnamedType});
    move(kEraserId, {});
    EXPECT_EQ(onlyPacket().pkCursor, kEraserCursor);
}

TEST_F(XiDecoder, CursorsAreThreePerTabletAndStayWhileTheConnectionLasts) {
    scan({masterPointer(), stylus(10, "Tablet A Pen"), eraser(11, "Tablet A Pen"),
          stylus(12, "Tablet B Pen")});
    // Asking for a cursor moves the tool, which also brings it into proximity. That is why the
    // next scan, which drops these ids, has packets to make. Any count other than one gives 0,
    // which is no tool's cursor.
    auto cursorOf = [&](uint8_t device) {
        move(device, {});
        const std::vector<WintabPacket> taken = packets();
        return taken.size() == 1 ? taken[0].pkCursor : 0u;
    };
    // Tablet A is number 0 and tablet B number 1, so B's stylus is 3 · 1 + 1 = 4.
    EXPECT_EQ(cursorOf(10), 1u);
    EXPECT_EQ(cursorOf(11), 2u);
    EXPECT_EQ(cursorOf(12), 4u);

    // Replugged in the other order, under other ids: each tool keeps its number (and
    // those that were in proximity leave).
    scan({eraser(20, "Tablet B Pen"), stylus(21, "Tablet B Pen"), stylus(22, "Tablet A Pen")});
    // The ids 10, 11 and 12 were all in proximity and none is in the new list, so each leaves with
    // one packet, even though two of the tools are back under new ids.
    EXPECT_EQ(packets().size(), 3u);
    EXPECT_EQ(cursorOf(21), 4u);
    // This eraser was never seen before, yet its number was already set aside: tablet B's eraser
    // is 3 · 1 + 2 = 5, although it comes first in the list.
    EXPECT_EQ(cursorOf(20), 5u);
    EXPECT_EQ(cursorOf(22), 1u);
    // Tablet A's eraser is gone, yet its cursor still answers what it was.
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 2, CSR_NPBUTTON, nullptr), 1u);

    // Two tablets of one model have the same names: the second gets its own cursors.
    scan({stylus(30, "Twin Pen"), stylus(31, "Twin Pen"), eraser(32, "Twin Pen")});
    packets();
    // The twins are tablets 2 and 3. The first stylus takes 3 · 2 + 1 = 7; the second finds that
    // place filled and opens tablet 3 with 10. The eraser joins the first twin that still has no
    // eraser, which gives 8.
    EXPECT_EQ(cursorOf(30), 7u);
    EXPECT_EQ(cursorOf(31), 10u);
    EXPECT_EQ(cursorOf(32), 8u);
}

TEST_F(XiDecoder, AReusedDeviceIdBelongsToItsNewTool) {
    scanPen();
    press(kStylusId, 1, {100, 100, 5000});
    packets();
    // The stylus goes; its id comes back as another tablet's eraser.
    scan({eraser(kEraserId), eraser(kStylusId, "Other Tablet")});
    answerRefresh();
    packets();
    move(kStylusId, {200, 200, 0});
    const WintabPacket packet = onlyPacket();
    // The other tablet is number 1, so its eraser is 3 · 1 + 2.
    EXPECT_EQ(packet.pkCursor, 5u);
    EXPECT_EQ(packet.pkButtons, 0u);  // the old stylus's held tip is not the eraser's
}

// --- Positions ---

TEST_F(XiDecoder, ReportsXFromTheAxisMinimumAndFlipsY) {
    // The packet's x is the raw x minus the axis minimum, and its y is the axis maximum minus the
    // raw y. On the shifted axes raw 23500, 18100 gives 23500 + 500 = 24000 and 18100 - 18100 = 0.
    // Nothing is clamped: a raw y of -20 gives 18000 + 20 = 18020.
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
        const WintabPacket packet = onlyPacket();
        EXPECT_EQ(packet.pkX, test.x);
        EXPECT_EQ(packet.pkY, test.y);
        EXPECT_EQ(packet.pkZ, 0);
    }
}

TEST_F(XiDecoder, DefaultContextCoversTheTabletAtFullResolutionAndTheScreen) {
    scan({wacomTool(kStylusId, "Pen stylus", atomStylusType, -500, 23500, 100, 18100)});
    LOGCONTEXTA record{};
    ASSERT_EQ(answerInfo(state, WTI_DEFSYSCTX, 0, &record), 172u);
    EXPECT_EQ(record.lcDevice, 0u);
    EXPECT_EQ(record.lcPktData, kPacketData);
    EXPECT_EQ(record.lcPktMode, 0u);
    // The input origin is the raw axis minimum, while the output origin is 0 because packets
    // already have the minimum taken off.
    EXPECT_EQ(record.lcInOrgX, -500);
    EXPECT_EQ(record.lcInOrgY, 100);
    // Extents count both ends of the axis: 23500 - (-500) + 1 = 24001.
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
    // A null buffer asks for the size alone, so a caller can learn how much room the record needs.
    EXPECT_EQ(answerInfo(state, WTI_DEFSYSCTX, 0, nullptr), 172u);
    EXPECT_EQ(answerInfo(state, WTI_DEFSYSCTX, 1, &record), 0u);  // single fields: not given

    AXIS pressure{};
    ASSERT_EQ(answerInfo(state, WTI_DEVICES + 0, DVC_NPRESSURE, &pressure), 16u);
    EXPECT_EQ(pressure.axMin, 0);
    EXPECT_EQ(pressure.axMax, kMaxPressure);
    // There is one tablet, so device 1 has no pressure axis to describe and the answer is 0 bytes.
    EXPECT_EQ(answerInfo(state, WTI_DEVICES + 1, DVC_NPRESSURE, &pressure), 0u);
}

TEST_F(XiDecoder, TiltBecomesAzimuthAndAltitude) {
    scanPen();
    // About ten degrees right and ten toward the top, at 57 units per radian.
    move(kStylusId, {0, 0, 0, 10, -10});
    ORIENTATION orientation = onlyPacket().pkOrientation;
    // Equal tilts in both planes point exactly halfway, so this needs no tolerance. The altitude
    // does: 10 units are 10.05 degrees and not 10, which gives about 759 instead of 760.
    EXPECT_EQ(orientation.orAzimuth, 450);
    EXPECT_NEAR(orientation.orAltitude, 760, 2);
    move(kEraserId, {0, 0, 0, 0, 0});
    orientation = onlyPacket().pkOrientation;
    // An upright pen is 900 above the tablet, and the eraser end turns the sign.
    EXPECT_EQ(orientation.orAltitude, -900);
    EXPECT_EQ(orientation.orTwist, 0);
}

TEST_F(XiDecoder, ReadsTheDriversRawValuesNotTheTransformedOnes) {
    scanPen();
    move(kStylusId, {1000, 2000, 3000});  // transformed values are these plus 1000
    const WintabPacket packet = onlyPacket();
    EXPECT_EQ(packet.pkX, 1000);
    // The raw value gives 18000 - 2000 = 16000. Taking the transformed one, 3000, would give
    // 15000, and x would be 2000.
    EXPECT_EQ(packet.pkY, kMaxY - 2000);
    EXPECT_EQ(packet.pkNormalPressure, 3000u);
}

// --- Sparse masks, duplicates, malformed events ---

TEST_F(XiDecoder, AnAxisLeftOutOfTheMaskKeepsItsLastValue) {
    scanPen();
    move(kStylusId, {100, 200, 300, 20, -20});
    const WintabPacket full = onlyPacket();
    // The mask names valuator 0 alone, so y, pressure and tilt have to come from what the decoder
    // remembers of the event before.
    feed(rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, {{0, 150}}));
    WintabPacket sparse = onlyPacket();
    EXPECT_EQ(sparse.pkX, 150);
    EXPECT_EQ(sparse.pkY, full.pkY);
    EXPECT_EQ(sparse.pkNormalPressure, 300u);
    EXPECT_EQ(sparse.pkOrientation.orAzimuth, full.pkOrientation.orAzimuth);
    EXPECT_EQ(sparse.pkOrientation.orAltitude, full.pkOrientation.orAltitude);

    // Valuators the device does not have (here one in the mask's second word) are skipped,
    // and the values after them still land where they belong.
    feed(rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, {{1, 400}, {40, 7}, {2, 900}}));
    sparse = onlyPacket();
    // This event carried no x, so the 150 of the previous sparse event stays.
    EXPECT_EQ(sparse.pkX, 150);
    EXPECT_EQ(sparse.pkY, kMaxY - 400);
    EXPECT_EQ(sparse.pkNormalPressure, 900u);
}

TEST_F(XiDecoder, KeepsTheSlavesEventAndDropsTheMastersCopy) {
    scanPen();
    const std::vector<Value> values = allValues({10, 20, 30});
    feed(rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, values));
    // The device is the master and the source is the stylus. If the decoder went by the source,
    // each movement would make two packets and the press below would set the tip's bit.
    feed(rawEvent(XCB_INPUT_RAW_MOTION, kMasterPointer, kStylusId, values));
    feed(rawEvent(XCB_INPUT_RAW_BUTTON_PRESS, kMasterPointer, kStylusId, values, 1));
    const std::vector<WintabPacket> taken = packets();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].pkButtons, 0u);  // the master's press changed nothing
    // Events of devices that are no tool are no packets either.
    feed(rawEvent(XCB_INPUT_RAW_MOTION, 40, 40, values));
    EXPECT_TRUE(packets().empty());
}

TEST_F(XiDecoder, IgnoresEventsWhoseCountsClaimMoreThanTheyHold) {
    scanPen();
    move(kStylusId, {100, 200, 300});
    packets();
    Bytes tooManyValues =
        rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, allValues({1, 2, 3}));
    // A raw value takes 8 bytes, a whole part and a fraction. The mask still names six axes while
    // only five raw values are left, so the event must be refused before the sixth is read.
    tooManyValues.erase(tooManyValues.end() - 8, tooManyValues.end());  // the last raw value
    feed(tooManyValues);
    Bytes tooLongMask = rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, {{0, 5}});
    tooLongMask[22] = 0xFF;  // valuators_len: 255 words, far more than the event holds
    feed(tooLongMask);
    // The cut falls before byte 22, where the mask length is, so even that count must not be read
    // until the size has been checked.
    feed(Bytes(tooLongMask.begin(), tooLongMask.begin() + 20));  // shorter than a header
    feed(errorEvent());
    EXPECT_TRUE(packets().empty());
    move(kStylusId, {7, 8, 9});  // and the tool goes on
    EXPECT_EQ(onlyPacket().pkX, 7);
}

// --- Buttons ---

TEST_F(XiDecoder, AppliesTheDevicesButtonMapToPacketsAndTheCursorsMap) {
    // Entry i of the X map is the logical button of physical button i + 1, and logical button n
    // sets bit n - 1. With 3 1 2, pressing physical 1 gives logical 3, so bit 2, 0x4, and a first
    // map entry of 2. A logical button of 0 or above 32 has no bit and is answered as 255.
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
        // The scan has just marked the new tool's map as wanted, so this is the map it gets. The
        // short map {2} covers physical 1 only: buttons 1 and 3 give 0x2 and, unchanged, 0x4,
        // together 0x6.
        answerRefresh(test.xMap);
        for (uint32_t button : test.pressed) {
            press(kStylusId, button);
        }
        const std::vector<WintabPacket> taken = packets();
        ASSERT_FALSE(taken.empty());
        // Pressed buttons add up, so the last packet shows all of them. Pressing a disabled button
        // still makes a packet, just without a bit.
        EXPECT_EQ(taken.back().pkButtons, test.buttons);
        const std::vector<uint8_t> map = buttonMapAnswer(kStylusCursor);
        EXPECT_THAT(std::vector<uint8_t>(map.begin(), map.begin() + 3),
                    ElementsAreArray(test.mapStart));
        EXPECT_EQ(map[31], 31);  // buttons past the map keep their numbers
    }
}

TEST_F(XiDecoder, TheLibrarysPressureButtonIsTheTipOnEachToolsOwnMap) {
    scan({stylus(), eraser()});
    answerRefresh({1, 2, 3});
    // `xinput set-button-map <eraser> 3 1 2`: the server says the eraser's map changed.
    feed(deviceMappingNotify(kEraserId));
    // The notice changes no map by itself; it sets the flag of the tool it names, and the map
    // stays the old one until the answer is applied.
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
        // The tip is entry 0, so the eraser's map 3 1 2 gives 2 here and its press must set 1 << 2
        // = 0x4, while the stylus still gives 0 and 0x1.
        const uint8_t pressureButton = buttonMapAnswer(cursor)[tip];
        press(device, 1, {0, 0, 5000});
        const WintabPacket down = onlyPacket();
        EXPECT_EQ(down.pkButtons, 1u << pressureButton);
        release(device, 1);
        EXPECT_EQ(onlyPacket().pkButtons, 0u);
    }
    EXPECT_EQ(buttonMapAnswer(kEraserCursor)[0], 2);
}

TEST_F(XiDecoder, AButtonHeldAcrossAMapChangeReportsItsNewLogicalButton) {
    scan({stylus()});
    answerRefresh({1, 2, 3});
    press(kStylusId, 2);
    EXPECT_EQ(onlyPacket().pkButtons, 0x2u);
    feed(deviceMappingNotify(kStylusId));
    answerRefresh({1, 3, 2});
    move(kStylusId, {});
    // Held buttons are remembered by their physical number and mapped when a packet is made.
    // Physical 2 was logical 2, 0x2, and is now logical 3, 0x4. Had the logical number been
    // stored, the old bit would stay set.
    EXPECT_EQ(onlyPacket().pkButtons, 0x4u);
    // A keyboard mapping change is not a button map change.
    feed(deviceMappingNotify(kStylusId, XCB_MAPPING_KEYBOARD));
    EXPECT_FALSE(refreshNeeded(state));
}

// --- Press marks ---

TEST_F(XiDecoder, PressMarksFollowTheWacomThresholdOrADefaultOnTheAxis) {
    // A threshold unit is 1/2048 of the pressure axis, 32 on an axis of 65536. The press mark is
    // the threshold and the release mark lies 16 units lower, but not below 0: 26 gives 26 · 32 =
    // 832 and 10 · 32 = 320. A missing or zero threshold counts as 26. On an axis of 10 both marks
    // come to 0.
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
        // The threshold is applied by hand below instead of through answerRefresh, so that each
        // case's own reply is the one used.
        scan({device});
        Tool& tool = *findTool(state, kStylusId);
        if (test.atomExists) {
            applyPressureThreshold(tool, test.reply.data(), test.reply.size());
        } else {
            applyPressureThreshold(tool, nullptr, 0);  // what the driver does without the atom
        }
        EXPECT_THAT(marksAnswer(kStylusCursor), ElementsAreArray(test.marks));
    }
}

TEST_F(XiDecoder, AThresholdChangeIsReadAgain) {
    scanPen();
    feed(propertyChanged(kStylusId, atom(atomPressureThreshold)));
    EXPECT_TRUE(findTool(state, kStylusId)->thresholdChanged);
    // Only the threshold is flagged at this point, so the button map passed along is not applied.
    answerRefresh({1, 2, 3}, integerPropertyReply(60));
    EXPECT_THAT(marksAnswer(kStylusCursor), ElementsAre(1408u, 1920u));
    feed(propertyChanged(kStylusId, atom(atomAbsX)));  // another property
    EXPECT_FALSE(refreshNeeded(state));
}

// --- Proximity ---

TEST_F(XiDecoder, LeavingMakesOnePacketAtTheMergedPositionWithoutButtonsOrPressure) {
    scanPen();
    press(kStylusId, 1, {500, 600, 20000, 10, -10});
    packets();
    // The last argument says that valuators follow. The decoder then holds the change back, since
    // a packet made now would show the old position.
    feed(proximityEvent(false, kStylusId, true));
    EXPECT_TRUE(packets().empty());  // waits for the valuators that come with it
    feed(deviceValuatorEvent(kStylusId, 0, {700, 800, 12345, 10, -10, 0}));
    const WintabPacket left = onlyPacket();
    EXPECT_EQ(left.pkCursor, kStylusCursor);
    EXPECT_EQ(left.pkX, 700);
    EXPECT_EQ(left.pkY, kMaxY - 800);
    EXPECT_EQ(left.pkButtons, 0u);
    // The valuators that came with the change held a pressure of 12345. Position and tilt are
    // taken from them, but a pen that has left reports no pressure.
    EXPECT_EQ(left.pkNormalPressure, 0u);
    EXPECT_EQ(left.pkOrientation.orAzimuth, 450);

    // Coming back holds no button, and makes no packet until the pen moves.
    feed(proximityEvent(true, kStylusId, true));
    feed(deviceValuatorEvent(kStylusId, 0, {100, 100, 0, 0, 0, 0}));
    EXPECT_TRUE(packets().empty());
    move(kStylusId, {110, 100});
    // The tip was down when the pen left and no release was ever sent. Leaving has to clear the
    // held buttons, or this packet would still show the tip pressed.
    EXPECT_EQ(onlyPacket().pkButtons, 0u);
}

TEST_F(XiDecoder, ProximityCompletesHoweverItsValuatorsCome) {
    // Each case must end in exactly one packet. Axes that the events do not supply keep the values
    // of the move to 500, 600, and valuators the tool does not have are skipped. A count of 200 is
    // limited to the six values an event can hold, so x is still 42.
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
        const WintabPacket left = onlyPacket();
        EXPECT_EQ(left.pkX, test.x);
        EXPECT_EQ(left.pkNormalPressure, 0u);
    }
}

TEST_F(XiDecoder, AnotherEventCompletesAProximityChangeFirst) {
    scanPen();
    move(kStylusId, {500, 600, 100});
    packets();
    feed(proximityEvent(false, kStylusId, true));
    // The waiting change is finished before this event is decoded, so the stylus leaves at its
    // last known position and the packets keep the order of the events.
    move(kEraserId, {1, 2, 3});  // the valuators never came
    const std::vector<WintabPacket> taken = packets();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].pkCursor, kStylusCursor);
    EXPECT_EQ(taken[0].pkX, 500);
    EXPECT_EQ(taken[0].pkNormalPressure, 0u);
    EXPECT_EQ(taken[1].pkCursor, kEraserCursor);
    // A valuator event of the other tool completes it too.
    feed(proximityEvent(false, kEraserId, true));
    feed(deviceValuatorEvent(kStylusId, 0, {9}));
    // The one packet is the eraser leaving. The stylus's valuators belong to no change of its own,
    // so they make none.
    ASSERT_EQ(packets().size(), 1u);
}

// --- The drain ---

// Events handed out one by one, as XCB's queue does; counts what was taken and refreshed.
struct FakeSource {
    // The source hands out pointers into these buffers, so events may be added between drains but
    // not during one.
    std::vector<Bytes> events;
    size_t next = 0;
    int refreshes = 0;
    // May stay empty, in which case a refresh is only counted. A test that expects flags to be
    // cleared has to do it here.
    std::function<void(DriverState&)> onRefresh;

    // The result points back at this object, which must outlive every drain that uses it. A null
    // event means that the queue is empty at the moment, not that it is closed: events added later
    // are handed out from where the last drain stopped.
    EventSource source() {
        return EventSource{[](void* self, size_t* bytes) -> const uint8_t* {
                               auto& fake = *static_cast<FakeSource*>(self);
                               if (fake.next == fake.events.size()) {
                                   return nullptr;
                               }
                               const Bytes& event = fake.events[fake.next++];
                               *bytes = event.size();
                               return event.data();
                           },
                           [](void* self, DriverState& state) {
                               auto& fake = *static_cast<FakeSource*>(self);
                               ++fake.refreshes;
                               if (fake.onRefresh) {
                                   fake.onRefresh(state);
                               }
                           },
                           this};
    }
};

TEST_F(XiDecoder, ADrainConvertsOnlyWhatItHandsOutOldestFirst) {
    scanPen();
    FakeSource fake;
    for (int32_t x = 1; x <= 5; ++x) {
        fake.events.push_back(rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, {{0, x}}));
    }
    WintabPacket buffer[8];
    // The drain stops asking for events once its buffer is full. Decoding all five would be
    // visible as next reaching 5.
    ASSERT_EQ(drainPackets(state, fake.source(), buffer, 2), 2);
    EXPECT_EQ(buffer[0].pkX, 1);
    EXPECT_EQ(buffer[1].pkX, 2);
    EXPECT_EQ(fake.next, 2u);  // the others are still the server's
    ASSERT_EQ(drainPackets(state, fake.source(), buffer, 8), 3);
    EXPECT_EQ(buffer[0].pkX, 3);
    EXPECT_EQ(buffer[2].pkX, 5);
    EXPECT_EQ(drainPackets(state, fake.source(), buffer, 8), 0);
    EXPECT_EQ(drainPackets(state, fake.source(), buffer, 0), 0);
    // Without a buffer or without room in it a drain gives 0.
    EXPECT_EQ(drainPackets(state, fake.source(), nullptr, 8), 0);
}

TEST_F(XiDecoder, APacketThatDidNotFitWaitsForTheNextDrain) {
    scanPen();
    move(kStylusId, {500, 600, 100});
    packets();
    // The proximity change completes with the eraser's event: two packets from one event.
    FakeSource fake;
    fake.events = {proximityEvent(false, kStylusId, true),
                   rawEvent(XCB_INPUT_RAW_MOTION, kEraserId, kEraserId, {{0, 77}})};
    WintabPacket buffer[2];
    // Both events have been taken by now, but there was room for one packet. The eraser's packet
    // waits in the driver state, and the next drain delivers it although the source has nothing
    // left.
    ASSERT_EQ(drainPackets(state, fake.source(), buffer, 1), 1);
    EXPECT_EQ(buffer[0].pkCursor, kStylusCursor);
    ASSERT_EQ(drainPackets(state, fake.source(), buffer, 2), 1);
    EXPECT_EQ(buffer[0].pkCursor, kEraserCursor);
    EXPECT_EQ(buffer[0].pkX, 77);
}

TEST_F(XiDecoder, AnEmptyQueueCompletesAProximityChange) {
    scanPen();
    move(kStylusId, {500, 600, 100});
    packets();
    FakeSource fake;
    fake.events = {proximityEvent(false, kStylusId, true)};
    WintabPacket buffer[4];
    // Nothing more is queued, so the drain does not wait for the promised valuators. The pen
    // leaves at its last known position, and the caller hears of it in this drain and not at some
    // later event.
    ASSERT_EQ(drainPackets(state, fake.source(), buffer, 4), 1);
    EXPECT_EQ(buffer[0].pkNormalPressure, 0u);
    EXPECT_EQ(buffer[0].pkX, 500);
    // Its valuators, late: they only update the position.
    fake.events.push_back(deviceValuatorEvent(kStylusId, 0, {1, 2, 3}));
    EXPECT_EQ(drainPackets(state, fake.source(), buffer, 4), 0);
}

TEST_F(XiDecoder, ADrainAsksForTheRoundTripsAChangeNeeds) {
    scanPen();
    FakeSource fake;
    // Takes the place of the round trip to the server, and clears the flags as well, so that the
    // drain has no reason to ask again for the same change.
    fake.onRefresh = [this](DriverState&) { answerRefresh({3, 1, 2}); };
    fake.events = {deviceMappingNotify(kStylusId),
                   rawEvent(XCB_INPUT_RAW_BUTTON_PRESS, kStylusId, kStylusId, {}, 1)};
    WintabPacket buffer[4];
    ASSERT_EQ(drainPackets(state, fake.source(), buffer, 4), 1);
    EXPECT_EQ(fake.refreshes, 1);
    // The new map makes physical 1 logical 3, 0x4. A refresh put off until the end of the drain
    // would have given 0x1, so it has to come between the two events.
    EXPECT_EQ(buffer[0].pkButtons, 0x4u);  // mapped by the map read in between
    fake.events.push_back(hierarchyChanged());
    drainPackets(state, fake.source(), buffer, 4);
    // One more for the changed hierarchy, and none for the button press: refreshes follow changes,
    // not events.
    EXPECT_EQ(fake.refreshes, 2);
}

// --- Devices that go ---

TEST_F(XiDecoder, AToolThatGoesStopsWithAPacketAndTheOtherGoesOn) {
    scanPen();
    press(kStylusId, 1, {300, 400, 20000});
    move(kEraserId, {1, 1, 0});
    packets();
    // `xinput disable` of the stylus: the hierarchy changes, a rescan finds it disabled.
    feed(hierarchyChanged());
    EXPECT_TRUE(refreshNeeded(state));
    Device disabled = stylus();
    disabled.enabled = false;
    // The stylus is still listed but disabled, which counts as gone. It was in proximity, so
    // applying the scan queues its leaving packet at the last position; the eraser stays and gets
    // none.
    scan({masterPointer(), disabled, eraser()});
    answerRefresh();
    const WintabPacket left = onlyPacket();
    EXPECT_EQ(left.pkCursor, kStylusCursor);
    EXPECT_EQ(left.pkX, 300);
    EXPECT_EQ(left.pkButtons, 0u);
    EXPECT_EQ(left.pkNormalPressure, 0u);

    move(kStylusId, {5, 5, 5});
    // The id no longer belongs to a tool, so its events make no packets even if some still arrive.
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

// --- Replies cut short ---

TEST_F(XiDecoder, AReplyCutShortKeepsTheDevicesBeforeTheCut) {
    Bytes reply = deviceQueryReply({stylus(), eraser()});
    // Every possible length is tried. From 32 bytes on the header is whole and parsing succeeds,
    // but a device counts only once all of it is there, so the second appears at the full length
    // and not before.
    for (size_t cut = 0; cut <= reply.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(cut));
        const bool header = parseDeviceQuery(part.data(), part.size(), state.atoms, *scanned);
        EXPECT_EQ(header, cut >= 32);
        EXPECT_LE(scanned->count, 2);
        if (scanned->count == 2) {
            EXPECT_EQ(cut, reply.size());
        }
    }
    // A class whose length is 0 would never end: the device and those after it are lost.
    Bytes zeroLength = deviceQueryReply({stylus()});
    // The reply's header takes 32 bytes, the fixed part of the device 12, and the name is padded
    // to a multiple of 4: its 29 letters take 32 bytes, so the first class starts at 76. Its
    // length field is the two bytes at offset 2.
    const size_t firstClass = 32 + 12 + (stylus().name.size() + 3) / 4 * 4;  // after the name
    zeroLength[firstClass + 2] = 0;
    zeroLength[firstClass + 3] = 0;
    parseDeviceQuery(zeroLength.data(), zeroLength.size(), state.atoms, *scanned);
    // The device was not complete when parsing stopped, so it is not counted. The 0 also shows
    // that a parse starts its count anew, since the scan held two devices before.
    EXPECT_EQ(scanned->count, 0);
}

TEST_F(XiDecoder, UnknownCursorsAndQuestionsGetNothing) {
    scanPen();
    uint8_t output[172];
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 0, CSR_NPBUTTON, output), 0u);  // 3k: none
    // Cursor 3 is the unused first place of tablet 1, and cursor 4 would be that tablet's stylus.
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 3, CSR_NPBUTTON, output), 0u);
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 4, CSR_NPBUTTON, output), 0u);  // no tablet 1
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 1, 1, output), 0u);
    // Read as a signed number this cursor would be -256, so the range check must turn it away
    // before it is used as an index.
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 0xFFFFFF00u, CSR_NPBUTTON, output), 0u);
    EXPECT_EQ(answerInfo(state, WTI_DEVICES + 0, 1, output), 0u);
    EXPECT_EQ(answerInfo(state, 1, 0, output), 0u);
    EXPECT_EQ(answerInfo(state, WTI_CURSORS + 1, CSR_BUTTONMAP, nullptr), 32u);
}

}  // namespace
