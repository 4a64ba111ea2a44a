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
    void SetUp() override { serve({masterPointer(), stylus(), eraser()}); }

    // A new stand-in server with these devices, and a context opened on it.
    void serve(const std::vector<Device>& devices) {
        serveDevices(devices);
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

// XI 1 selections, one request per tool: every tool gets the mapping notification, and only
// a device with a proximity class gets proximity. A server may refuse a class the device
// lacks, and a refused request selects nothing at all.
TEST_F(XiDriver, SelectsProximityOnlyWhereTheDeviceHasItAndMapChangesOnEveryTool) {
    const auto classes = [](uint16_t device, bool proximity) {
        std::vector<uint32_t> expected;
        if (proximity) {
            expected.push_back(uint32_t{device} << 8 | (kFirstEvent + XCB_INPUT_PROXIMITY_IN));
            expected.push_back(uint32_t{device} << 8 | (kFirstEvent + XCB_INPUT_PROXIMITY_OUT));
        }
        expected.push_back(uint32_t{device} << 8 | (kFirstEvent + XCB_INPUT_DEVICE_MAPPING_NOTIFY));
        return expected;
    };
    Device unopened = stylus(12, "Other Tablet");  // its OpenDevice failed: no classes known
    unopened.xiOneClasses.clear();
    struct Case {
        const char* what;
        std::vector<Device> devices;
        std::vector<std::vector<uint32_t>> selections;  // in tool order: tablet, puck first
    };
    const std::vector<Device> seat = xwaylandSeat();
    const Case cases[] = {
        {"the wacom driver",
         {masterPointer(), stylus(), eraser()},
         {classes(kStylusId, true), classes(kEraserId, true)}},
        {"Xwayland",
         {masterPointer(), seat[0], seat[1], seat[2]},
         {classes(kXwaylandPuckId, false), classes(kXwaylandStylusId, false),
          classes(kXwaylandEraserId, false)}},
        {"both, and a device whose classes are unknown",
         {stylus(), seat[1], unopened},
         {classes(kStylusId, true), classes(kXwaylandEraserId, false), classes(12, false)}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        WTClose(context);
        serve(test.devices);
        fake_xcb::Server& x = fake_xcb::server();
        EXPECT_EQ(x.extensionSelections, test.selections);
        // A rescan selects again, by the same rule.
        x.extensionSelections.clear();
        queue({hierarchyChanged()});
        get(4);
        EXPECT_EQ(x.extensionSelections, test.selections);
    }
}

TEST_F(XiDriver, OnXwaylandAPollAfterThePenLeftReportsNoPressureAndThenNothing) {
    WTClose(context);
    serve(xwaylandSeat());
    const auto at = [](int32_t pressure, uint32_t button = 0,
                       uint16_t type = XCB_INPUT_RAW_MOTION) {
        // Root pixel 500 is 128000 in 0..262143 on a 1024-pixel screen.
        return rawEventOf(type, kXwaylandStylusId, kXwaylandStylusId,
                          {{0, fixed(128000), fixed(500)},
                           {1, fixed(100000), fixed(293)},
                           {2, fixed(pressure), fixed(pressure)}},
                          button);
    };
    queue({at(20000), at(20000, 1, XCB_INPUT_RAW_BUTTON_PRESS), at(25000),
           at(25000, 1, XCB_INPUT_RAW_BUTTON_RELEASE)});
    const std::vector<PACKET> stroke = get(128);
    ASSERT_EQ(stroke.size(), 4u);
    EXPECT_EQ(stroke.back().pkNormalPressure, 25000u);
    EXPECT_EQ(stroke.back().pkX, 128000);
    // The pen leaves: one more motion, with no pressure, is all that says so.
    queue({at(0)});
    const std::vector<PACKET> left = get(128);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].pkCursor, kStylusCursor);
    EXPECT_EQ(left[0].pkButtons, 0u);
    EXPECT_EQ(left[0].pkNormalPressure, 0u);
    EXPECT_EQ(left[0].pkX, 128000);
    EXPECT_TRUE(get(128).empty());
}

}  // namespace
