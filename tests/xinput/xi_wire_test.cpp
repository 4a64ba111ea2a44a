// The X Input driver's wire parsing, fed hand-made replies and events: every count and
// length checked against the bytes there are, and the values read from the right places.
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

// Runs the driver's parsers over byte buffers laid out as X protocol messages, either by calling a
// parse function directly or by feeding events to a scanned pen and looking at the packets that
// come out. The fixture's builders make a message first; a test may then cut it short or overwrite
// a count at its fixed byte offset, and checks how much of it the parser still accepts. Those
// offsets follow the wire layout, so a changed builder layout would make a test spoil some other
// field.
class XiWire : public XInputLayers {};

// --- Events ---

TEST_F(XiWire, ReadsTheDriversRawValuesNotTheTransformedOnes) {
    scanPen();
    // Had the driver taken the transformed list, x would come out as 2000 instead of 1000, so the
    // fixed gap tells the two lists apart.
    move(kStylusId, {1000, 2000, 3000});  // transformed values are these plus 1000
    const PACKET packet = onlyPacket();
    EXPECT_EQ(packet.pkX, 1000);
    // Y is counted from the opposite edge of the axis, so a raw 2000 becomes kMaxY - 2000, while x
    // passes through unchanged.
    EXPECT_EQ(packet.pkY, kMaxY - 2000);
    EXPECT_EQ(packet.pkNormalPressure, 3000u);
}

TEST_F(XiWire, ReadsEachListOfARawEventsValuesWhereItLies) {
    // Valuator 40 is in the mask's second word; the values go in valuator order.
    const Bytes event =
        rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, {{40, 7}, {1, 400}, {2, 900}});
    // The event carries two lists, one after the other, under a single mask. Valuator 1 must read
    // as 400 from the driver's list and as 1400 from the transformed one; a wrong start for either
    // list gives other numbers.
    for (const auto& [source, offset] : {std::pair{CoordinateSource::inputDriver, 0},
                                         std::pair{CoordinateSource::transformed, 1000}}) {
        SCOPED_TRACE(offset);
        const WireEvent parsed = parseEvent(state.codes, event.data(), event.size());
        ASSERT_EQ(parsed.kind, EventKind::rawMotion);
        // The parsed event is const, so the walk runs on a copy of its values.
        RawValues values = parsed.raw;
        std::vector<std::pair<uint32_t, int32_t>> walked;
        uint32_t valuator = 0;
        int32_t value = 0;
        while (nextRawValue(values, source, valuator, value)) {
            walked.emplace_back(valuator, value);
        }
        // The values were handed over as 40, 1, 2 but must come back in rising order. Valuator 40
        // is bit 8 of the second mask word (40 - 32), so a walk that stopped after one word would
        // lose it.
        EXPECT_THAT(walked, ElementsAre(std::pair{1u, 400 + offset}, std::pair{2u, 900 + offset},
                                        std::pair{40u, 7 + offset}));
    }
}

TEST_F(XiWire, TellsEventsApartByTheirCodesAndTheExtensionsNumbers) {
    struct Case {
        const char* what;
        Bytes event;
        EventKind kind;
        uint16_t device;
        bool moreFollow;
        // Rows that leave this out get both extensions' numbers; the last two rows set one of them
        // to 0, meaning not known.
        ExtensionCodes codes = {kOpcode, kFirstEvent};
    };
    Bytes sentByAClient = proximityEvent(true, kStylusId, false);
    // The top bit of the first byte marks an event that came through SendEvent. It is not part of
    // the event code, so the kind must still be recognised with it set.
    sentByAClient[0] |= 0x80;
    Bytes otherExtension = hierarchyChanged();
    // Byte 1 of a generic event holds the major opcode of the extension it belongs to. The event
    // type alone is not enough, since another extension may use the same number.
    otherExtension[1] = kOpcode + 1;
    const Case cases[] = {
        {"raw motion", rawEvent(XCB_INPUT_RAW_MOTION, 2, kStylusId, {}), EventKind::rawMotion, 2,
         false},
        {"raw press", rawEvent(XCB_INPUT_RAW_BUTTON_PRESS, kStylusId, kStylusId, {}, 1),
         EventKind::rawButtonPress, kStylusId, false},
        {"proximity in", proximityEvent(true, kStylusId, false), EventKind::proximityIn, kStylusId,
         false},
        {"proximity out, valuators follow", proximityEvent(false, kStylusId, true),
         EventKind::proximityOut, kStylusId, true},
        {"sent by another client", sentByAClient, EventKind::proximityIn, kStylusId, false},
        {"device valuators", deviceValuatorEvent(kEraserId, 0, {1}, true),
         EventKind::deviceValuator, kEraserId, true},
        {"pointer map", deviceMappingNotify(kEraserId), EventKind::buttonMapChanged, kEraserId,
         false},
        {"keyboard map", deviceMappingNotify(kEraserId, XCB_MAPPING_KEYBOARD), EventKind::other, 0,
         false},
        {"property", propertyChanged(kStylusId, 77), EventKind::propertyChanged, kStylusId, false},
        {"hierarchy", hierarchyChanged(), EventKind::hierarchyChanged, 0, false},
        {"another extension's", otherExtension, EventKind::other, 0, false},
        {"an error", errorEvent(), EventKind::other, 0, false},
        {"shorter than an event", Bytes(31, 0), EventKind::none, 0, false},
        {"XI 1 codes unknown",
         proximityEvent(true, kStylusId, false),
         EventKind::other,
         0,
         false,
         {kOpcode, 0}},
        {"XI 2 opcode unknown", hierarchyChanged(), EventKind::other, 0, false, {0, kFirstEvent}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const WireEvent parsed = parseEvent(test.codes, test.event.data(), test.event.size());
        EXPECT_EQ(parsed.kind, test.kind);
        // For unrecognised or missing events only the kind is compared; the device and moreFollow
        // columns of those rows are just fillers.
        if (test.kind != EventKind::other && test.kind != EventKind::none) {
            EXPECT_EQ(parsed.device, test.device);
            EXPECT_EQ(parsed.moreFollow, test.moreFollow);
        }
    }
    const Bytes property = propertyChanged(kStylusId, 77);
    EXPECT_EQ(parseEvent(state.codes, property.data(), property.size()).property, 77u);
    // A null pointer must give none even when the size given with it is large enough for an event.
    EXPECT_EQ(parseEvent(state.codes, nullptr, 36).kind, EventKind::none);
}

TEST_F(XiWire, IgnoresEventsWhoseCountsClaimMoreThanTheyHold) {
    scanPen();
    move(kStylusId, {100, 200, 300});
    // Takes the packet of the good motion out of the queue, so that the emptiness check further
    // down speaks only of the malformed events.
    packets();
    Bytes tooManyValues =
        rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, allValues({1, 2, 3}));
    // One value takes 8 bytes, a 32-bit whole part and a 32-bit fraction. The mask still announces
    // three values per list, and the event is refused as a whole instead of yielding the values
    // that are there.
    tooManyValues.erase(tooManyValues.end() - 8, tooManyValues.end());  // the last raw value
    EXPECT_EQ(parseEvent(state.codes, tooManyValues.data(), tooManyValues.size()).kind,
              EventKind::other);
    feed(tooManyValues);
    Bytes tooLongMask = rawEvent(XCB_INPUT_RAW_MOTION, kStylusId, kStylusId, {{0, 5}});
    // 255 words would be a mask of 1020 bytes, so the length has to be checked before any mask bit
    // is read.
    tooLongMask[22] = 0xFF;  // valuators_len: 255 words, far more than the event holds
    feed(tooLongMask);
    feed(Bytes(tooLongMask.begin(), tooLongMask.begin() + 20));  // shorter than a header
    feed(errorEvent());
    EXPECT_TRUE(packets().empty());
    move(kStylusId, {7, 8, 9});  // and the tool goes on
    EXPECT_EQ(onlyPacket().pkX, 7);
}

// --- Replies ---

TEST_F(XiWire, AReplyCutShortKeepsTheDevicesBeforeTheCut) {
    Bytes reply = deviceQueryReply({stylus(), eraser()});
    // Tries each length from nothing to the whole reply, so the cut falls once inside or next to
    // each field.
    for (size_t cut = 0; cut <= reply.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(cut));
        const bool header = parseDeviceQuery(part.data(), part.size(), state.atoms, *scanned);
        // The fixed part of an X reply is 32 bytes. From there on the parse succeeds, even if no
        // complete device follows.
        EXPECT_EQ(header, cut >= 32);
        EXPECT_LE(scanned->count, 2);
        if (scanned->count == 2) {
            // A device counts only when it is there to its last byte: with one byte missing from
            // the end, the eraser must not be counted.
            EXPECT_EQ(cut, reply.size());
        }
    }
    // A class whose length is 0 would never end: the device and those after it are lost.
    Bytes zeroLength = deviceQueryReply({stylus()});
    // The class starts after the 32-byte reply header, the device's 12 fixed bytes and its name
    // padded to a multiple of 4. A 10-byte name takes (10 + 3) / 4 * 4 = 12 bytes, which would put
    // the class at 56.
    const size_t firstClass = 32 + 12 + (stylus().name.size() + 3) / 4 * 4;  // after the name
    // Bytes 2 and 3 of a class hold its length, the step to the next class, so both are cleared.
    zeroLength[firstClass + 2] = 0;
    zeroLength[firstClass + 3] = 0;
    parseDeviceQuery(zeroLength.data(), zeroLength.size(), state.atoms, *scanned);
    EXPECT_EQ(scanned->count, 0);
    // No reply at all: a query that failed.
    EXPECT_FALSE(parseDeviceQuery(nullptr, 0, state.atoms, *scanned));
    // The same scan result is filled again and again here: a failed query must leave received
    // false, and the next good reply must set it again.
    EXPECT_FALSE(scanned->received);
    EXPECT_TRUE(parseDeviceQuery(reply.data(), reply.size(), state.atoms, *scanned));
    EXPECT_TRUE(scanned->received);
}

TEST_F(XiWire, ReadsAButtonMapNoFurtherThanItReaches) {
    struct Case {
        const char* what;
        Bytes reply;
        bool received;
        std::vector<uint8_t> map;
    };
    Bytes claimsMore = buttonMapReply({3, 1, 2});
    // The size is cut to the 4 bytes present, not to the 3 real buttons, because padding cannot be
    // told from map entries. That is why the expected map ends in an extra 0.
    claimsMore[8] = 200;  // map_size: more than the reply holds (3 bytes and 1 of padding)
    std::vector<uint8_t> forty(40);
    for (size_t i = 0; i < forty.size(); ++i) {
        // Numbering the entries 1 to 40 makes them all different, so the check shows that the
        // first kMaxButtons are kept, in order.
        forty[i] = static_cast<uint8_t>(i + 1);
    }
    const Case cases[] = {
        {"three buttons", buttonMapReply({3, 1, 2}), true, {3, 1, 2}},
        {"a size beyond the reply", claimsMore, true, {3, 1, 2, 0}},
        {"more than 32 buttons", buttonMapReply(forty), true,
         std::vector<uint8_t>(forty.begin(), forty.begin() + kMaxButtons)},
        {"no map", buttonMapReply({}), true, {}},
        {"cut in the header", Bytes(20, 0), false, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const ButtonMapReply map = parseButtonMap(test.reply.data(), test.reply.size());
        EXPECT_EQ(map.received, test.received);
        EXPECT_THAT(std::vector<uint8_t>(map.map, map.map + map.length),
                    ElementsAreArray(test.map));
    }
    EXPECT_FALSE(parseButtonMap(nullptr, 0).received);
}

TEST_F(XiWire, ReadsAnIntegerPropertyOfEachFormat) {
    struct Case {
        const char* what;
        Bytes reply;
        bool present;
        int32_t value;
    };
    Bytes cut = integerPropertyReply(26);
    // Leaves just the 32-byte header, while the item count in it still says 1.
    cut.resize(32);  // one item said, none there
    // Narrow formats must be sign-extended: -300 in 16 bits is 0xFED4, which would read as 65236
    // if taken as unsigned, and -5 in 8 bits would read as 251.
    const Case cases[] = {
        {"32 bits", integerPropertyReply(26), true, 26},
        {"16 bits, negative", integerPropertyReply(-300, true, 16), true, -300},
        {"8 bits, negative", integerPropertyReply(-5, true, 8), true, -5},
        {"no such property (type None)", integerPropertyReply(26, false), false, 0},
        {"an item said but cut off", cut, false, 0},
        {"format 24", integerPropertyReply(26, true, 24), false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const IntegerPropertyReply property =
            parseIntegerProperty(test.reply.data(), test.reply.size());
        EXPECT_EQ(property.present, test.present);
        // The value is compared only where a property was found; for the other rows the 0 is not
        // checked.
        if (test.present) {
            EXPECT_EQ(property.value, test.value);
        }
    }
    EXPECT_FALSE(parseIntegerProperty(nullptr, 0).present);
}

TEST_F(XiWire, FindsAProximityClassOnlyAmongTheClassesTheReplyHolds) {
    struct Case {
        const char* what;
        Bytes reply;
        bool proximity;
    };
    // The wacom driver's classes, the proximity class the sixth; the count says five.
    Bytes countStopsShort = openDeviceReply(kWacomToolClasses);
    // Byte 8 is the class count. The proximity class's bytes are still in the reply, but lie past
    // the five classes announced, so they must not be read as a class.
    countStopsShort[8] = 5;
    // A count far beyond the bytes there are: the classes there are still count.
    Bytes countGoesBeyond =
        openDeviceReply({XCB_INPUT_INPUT_CLASS_BUTTON, XCB_INPUT_INPUT_CLASS_PROXIMITY});
    // Here the bytes set the limit instead of the count: the search has to stop at the end of the
    // reply, yet still find the second class.
    countGoesBeyond[8] = 200;
    const Case cases[] = {
        {"the wacom driver's tool", openDeviceReply(kWacomToolClasses), true},
        {"Xwayland's tool", openDeviceReply(kXwaylandToolClasses), false},
        {"no classes", openDeviceReply({}), false},
        {"a count that stops before the proximity class", countStopsShort, false},
        {"a count beyond the reply", countGoesBeyond, true},
        {"cut in the header", Bytes(20, 0), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The answer is a plain bool, so a reply cut in its header gives the same false as a
        // device without proximity.
        EXPECT_EQ(parseProximityClass(test.reply.data(), test.reply.size()), test.proximity);
    }
    EXPECT_FALSE(parseProximityClass(nullptr, 0));  // the request failed
}

}  // namespace
