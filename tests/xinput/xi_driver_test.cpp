// The X Input driver's drain, through its own WTPacketsGet, on a stand-in X server
// (fake_xcb.h): events are converted only as far as the caller's buffer reaches, a packet
// that did not fit waits, an empty queue completes a proximity change, a change is asked
// of the server before the next event, and a lost connection gives nothing ever again.
// Every polled event must be freed: LeakSanitizer ends this program with a report if one
// is not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "fake_xcb.h"
#include "xi_fixture.h"

using ::testing::ElementsAre;

namespace {

using namespace xi_test;

class XiDriver : public ::testing::Test {
protected:
    void SetUp() override {
        fake_xcb::reset();
        fake_xcb::Server& x = fake_xcb::server();
        x.opcode = kOpcode;
        x.firstEvent = kFirstEvent;
        for (int known = 0; known < knownAtomCount; ++known) {
            x.atoms[kKnownAtomNames[known]] = atomOf(static_cast<KnownAtom>(known));
        }
        const std::vector<Device> devices{masterPointer(), stylus(), eraser()};
        x.deviceQuery = deviceQueryReply(devices);
        x.deviceTypes = deviceTypesReply(devices);
        for (const uint8_t tool : {kStylusId, kEraserId}) {
            x.buttonMaps[tool] = buttonMapReply({1, 2, 3});
            x.thresholds[tool] = integerPropertyReply(26);
        }
        LOGCONTEXTA record{};
        record.lcPktData = kPacketData;
        context = WTOpenA(nullptr, &record, 1);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override { WTClose(context); }

    void queue(std::initializer_list<Bytes> events) {
        for (const Bytes& event : events) {
            fake_xcb::server().events.push_back(event);
        }
    }
    // One WTPacketsGet into a buffer of `capacity` packets.
    std::vector<PACKET> get(int32_t capacity) {
        std::vector<PACKET> buffer(static_cast<size_t>(capacity) + 1);
        const int32_t count = WTPacketsGet(context, capacity, buffer.data());
        EXPECT_GE(count, 0);
        EXPECT_LE(count, capacity);
        buffer.resize(static_cast<size_t>(count > 0 ? count : 0));
        return buffer;
    }
    static std::vector<int32_t> xs(const std::vector<PACKET>& packets) {
        std::vector<int32_t> values;
        for (const PACKET& packet : packets) {
            values.push_back(packet.pkX);
        }
        return values;
    }
    static Bytes motion(uint8_t device, std::vector<Value> values, uint32_t button = 0,
                        uint16_t type = XCB_INPUT_RAW_MOTION) {
        return rawEvent(type, device, device, values, button);
    }

    HCTX context = nullptr;
};

TEST_F(XiDriver, ConvertsOnlyTheEventsItsBufferTakesOldestFirst) {
    for (int32_t x = 1; x <= 5; ++x) {
        queue({motion(kStylusId, {{0, x}})});
    }
    EXPECT_THAT(xs(get(2)), ElementsAre(1, 2));
    EXPECT_EQ(fake_xcb::server().events.size(), 3u);  // the others are still the server's
    EXPECT_THAT(xs(get(8)), ElementsAre(3, 4, 5));
    EXPECT_TRUE(get(8).empty());
    queue({motion(kStylusId, {{0, 6}})});
    EXPECT_TRUE(get(0).empty());
    PACKET unused{};
    EXPECT_EQ(WTPacketsGet(context, -1, &unused), 0);
    EXPECT_EQ(WTPacketsGet(context, 8, nullptr), 0);
    EXPECT_EQ(fake_xcb::server().events.size(), 1u);  // none of them took an event
    EXPECT_THAT(xs(get(8)), ElementsAre(6));
}

TEST_F(XiDriver, APacketThatDidNotFitWaitsForTheNextCall) {
    queue({motion(kStylusId, {{0, 500}, {1, 600}, {2, 100}})});
    get(8);
    // The proximity change completes with the eraser's event: two packets from one event.
    queue({proximityEvent(false, kStylusId, true), motion(kEraserId, {{0, 77}})});
    const std::vector<PACKET> first = get(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].pkCursor, kStylusCursor);
    EXPECT_EQ(first[0].pkNormalPressure, 0u);
    const std::vector<PACKET> second = get(2);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].pkCursor, kEraserCursor);
    EXPECT_EQ(second[0].pkX, 77);
}

TEST_F(XiDriver, AnEmptyQueueCompletesAProximityChange) {
    queue({motion(kStylusId, {{0, 500}, {1, 600}, {2, 100}})});
    get(8);
    queue({proximityEvent(false, kStylusId, true)});
    const std::vector<PACKET> left = get(4);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].pkNormalPressure, 0u);
    EXPECT_EQ(left[0].pkX, 500);
    // Its valuators, late: they only update the position.
    queue({deviceValuatorEvent(kStylusId, 0, {1, 2, 3})});
    EXPECT_TRUE(get(4).empty());
}

TEST_F(XiDriver, AsksTheServerWhatAChangeNeedsBeforeTheNextEvent) {
    fake_xcb::Server& x = fake_xcb::server();
    const std::vector<uint16_t> mapsAtOpen = x.mapRequests;
    EXPECT_THAT(mapsAtOpen, ElementsAre(kStylusId, kEraserId));
    // `xinput set-button-map <stylus> 3 1 2`, then the tip goes down.
    x.buttonMaps[kStylusId] = buttonMapReply({3, 1, 2});
    queue({deviceMappingNotify(kStylusId), motion(kStylusId, {}, 1, XCB_INPUT_RAW_BUTTON_PRESS)});
    const std::vector<PACKET> pressed = get(4);
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].pkButtons, 0x4u);  // mapped by the map read in between
    EXPECT_THAT(x.mapRequests, ElementsAre(kStylusId, kEraserId, kStylusId));
    EXPECT_EQ(x.thresholdRequests.size(), 2u);  // only what changed is asked

    // The eraser goes: a hierarchy change makes a scan, and the eraser answers no more.
    const int scans = x.deviceQueries;
    x.deviceQuery = deviceQueryReply({masterPointer(), stylus()});
    x.deviceTypes = deviceTypesReply({masterPointer(), stylus()});
    queue({hierarchyChanged(), motion(kEraserId, {{0, 9}}), motion(kStylusId, {{0, 10}})});
    EXPECT_THAT(xs(get(4)), ElementsAre(10));
    EXPECT_EQ(x.deviceQueries, scans + 1);
}

TEST_F(XiDriver, ALostConnectionGivesNoPacketEverAgainAndStillCloses) {
    queue({motion(kStylusId, {{0, 1}})});
    fake_xcb::server().broken = true;
    EXPECT_TRUE(get(4).empty());
    fake_xcb::server().broken = false;  // even were events to come again
    queue({motion(kStylusId, {{0, 2}})});
    EXPECT_TRUE(get(4).empty());
    EXPECT_EQ(WTClose(context), 1);
    context = nullptr;
    EXPECT_EQ(fake_xcb::server().disconnections, 1);
}

}  // namespace
