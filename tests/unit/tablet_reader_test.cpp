// The packet reader against the simulated driver: the drain, the pressure rule, and when
// a cursor's calibration is loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "scribix_exports.h"
#include "sim_driver.h"
#include "sim_log.h"
#include "sim_tablet.h"
#include "tablet.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Fill value for records that a read must leave alone: if it is still in every element, readNewest
// wrote nothing.
constexpr int32_t kUntouched = 0x7E7E7E7E;

PacketRecord untouchedRecord() {
    PacketRecord record;
    for (int32_t& element : record.elements) {
        element = kUntouched;
    }
    return record;
}

// Turns the record into a vector, so that one comparison covers all elements and a failure prints
// them.
std::vector<int32_t> elements(const PacketRecord& record) {
    return {std::begin(record.elements), std::end(record.elements)};
}

// What the record must hold after packet n of numberedPacket().
std::vector<int32_t> numberedElements(int32_t n, uint32_t cursor = 1) {
    const SimPacket packet = numberedPacket(n, cursor);
    // Zero-filled, so an element that is not assigned below is expected to be 0.
    PacketRecord expected{};
    expected.elements[packetX] = packet.pkX;
    expected.elements[packetY] = packet.pkY;
    expected.elements[packetZ] = packet.pkZ;
    expected.elements[packetAzimuth] = packet.pkOrientation.orAzimuth;
    expected.elements[packetAltitude] = packet.pkOrientation.orAltitude;
    expected.elements[packetCursor] = static_cast<int32_t>(cursor);
    std::vector<int32_t> result = elements(expected);
    // withoutPressure puts the same -1 in the same two places of the actual record, so these
    // elements always match. Change both functions together.
    result[packetPressure] = -1;       // not compared: pressure has its own tests
    result[packetPressureSpan] = -1;
    return result;
}

std::vector<int32_t> withoutPressure(const PacketRecord& record) {
    std::vector<int32_t> result = elements(record);
    result[packetPressure] = -1;
    result[packetPressureSpan] = -1;
    return result;
}

// Tests describe the cursor and axis, open the context, queue packets and call readNewest, then
// check the returned record and the logged calls. A calibration is queried during the read that
// meets a new cursor, not during open, so cursors and axes have to be installed before that read.
class TabletReader : public ::testing::Test {
protected:
    void SetUp() override {
        resetLibraryState();
        simReset();
    }
    void TearDown() override { closeContext(); }

    static void open(int32_t queueSize = 500) {
        // The size has to be set first, because openContext reads it once to fix the capacity of
        // the packet buffer.
        simSetQueueSize(queueSize);
        ASSERT_TRUE(openContext());
        // Drops the calls made by opening, including its WTInfoA, so positions in the log count
        // from the first call of the reader.
        simClearCalls();
    }

    // Cursor categories asked for by calibration loads since call `from`, in order, one
    // per load (each load asks CSR_NPBUTTON first).
    static std::vector<uint32_t> loadedCursorCategories(uint32_t from = 0) {
        std::vector<uint32_t> categories;
        for (const SimCall& call : driverCallsTo(simWTInfoA, from)) {
            if (call.index == CSR_NPBUTTON) {
                categories.push_back(call.category);
            }
        }
        return categories;
    }

    // What each WTPacketsGet returned, including the final 0 that ends a drain.
    static std::vector<int32_t> packetCounts(uint32_t from = 0) {
        std::vector<int32_t> counts;
        for (const SimCall& call : driverCallsTo(simWTPacketsGet, from)) {
            counts.push_back(call.result);
        }
        return counts;
    }
};

struct DrainCase {
    const char* name;
    int32_t queueSize;
    int32_t queued;
    std::vector<int32_t> counts;   // what each WTPacketsGet delivered
    int32_t result;
};

// readNewest keeps asking until a call delivers nothing, so a queue that held packets costs one
// extra call: 300 packets come as 128, 128, 44 and then 0. Only the last packet of the last batch
// ends up in the record.
TEST_F(TabletReader, DrainsTheWholeQueueInBatchesAndReportsTheNewestPacket) {
    const DrainCase cases[] = {
        {"empty queue", 500, 0, {0}, 0},
        {"one packet", 500, 1, {1, 0}, 1},
        {"several packets", 500, 5, {5, 0}, 1},
        {"exactly one batch", 500, 128, {128, 0}, 1},
        {"one more than a batch", 500, 129, {128, 1, 0}, 1},
        {"300 over batches of 128", 500, 300, {128, 128, 44, 0}, 1},
        {"a queue of 32", 32, 100, {32, 32, 32, 4, 0}, 1},
        {"capacity 0", 0, 5, {0}, 0},
    };
    for (const DrainCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        open(c.queueSize);
        queueNumbered(c.queued);
        PacketRecord record = untouchedRecord();

        EXPECT_EQ(readNewest(record), c.result);
        EXPECT_THAT(packetCounts(), ElementsAreArray(c.counts));
        for (const SimCall& call : driverCallsTo(simWTPacketsGet)) {
            // Each request asks for the full capacity, never for more than the buffer holds.
            EXPECT_EQ(call.maxPackets, tabletState.queueCapacity);
            EXPECT_EQ(call.context, kSimDefaultHandle);
        }
        if (c.result == 1) {
            // Packets are numbered from 1, so the number of packets queued is also the number of
            // the newest one.
            EXPECT_EQ(withoutPressure(record), numberedElements(c.queued));
        } else {
            EXPECT_EQ(elements(record), elements(untouchedRecord()));
        }
        // With capacity 0 the driver is asked for 0 packets, so all five stay queued; in the other
        // cases the drain leaves none behind.
        EXPECT_EQ(simQueuedPackets(), c.queueSize == 0 ? c.queued : 0);
    }
}

TEST_F(TabletReader, AnEmptyQueueChangesNothing) {
    open();
    queue({penPacket(1, 0, 10)});
    PacketRecord first{};
    ASSERT_EQ(readNewest(first), 1);
    TabletState before;
    // Taken after a successful read, so the state already holds a loaded cursor and calibration,
    // and an empty read that reset them would show.
    std::memcpy(&before, &tabletState, sizeof before);
    PacketRecord record = untouchedRecord();
    EXPECT_EQ(readNewest(record), 0);
    EXPECT_EQ(elements(record), elements(untouchedRecord()));
    EXPECT_EQ(std::memcmp(&before, &tabletState, sizeof before), 0);
}

TEST_F(TabletReader, WithoutAContextNothingIsAskedOrWritten) {
    PacketRecord record = untouchedRecord();
    EXPECT_EQ(readNewest(record), -1);
    open();
    closeContext();
    // Removes the WTClose from the log, so the count of 0 below speaks for the read that follows.
    simClearCalls();
    EXPECT_EQ(readNewest(record), -1);
    EXPECT_EQ(simCallCount(), 0u);
    EXPECT_EQ(elements(record), elements(untouchedRecord()));
}

TEST_F(TabletReader, PacketsArrivingBetweenReadsAreReportedByTheNextRead) {
    open();
    PacketRecord record{};
    for (int32_t n = 1; n <= 3; ++n) {
        queue({numberedPacket(n)});
        ASSERT_EQ(readNewest(record), 1);
        EXPECT_EQ(withoutPressure(record), numberedElements(n));
        // The second read returns 0 because the first one took the packet off the queue, and it
        // leaves the record with the earlier packet.
        EXPECT_EQ(readNewest(record), 0) << "nothing new since";
    }
}

TEST_F(TabletReader, TheCursorNumberIsElementSevenAsASignedInteger) {
    installCursor({0xFFFFFFFE, 0, identityMap(), {{0, 0}}});
    open();
    queue({penPacket(0xFFFFFFFE, 0, 0)});
    PacketRecord record{};
    ASSERT_EQ(readNewest(record), 1);
    // The cursor is unsigned in the packet and keeps its bits in the signed element: 0xFFFFFFFE
    // reads as -2.
    EXPECT_EQ(record.elements[packetCursor], -2);
}

// Faults of the driver that must not take the reader outside its buffer (AddressSanitizer
// watches every index), loop forever, or report packets that never came.
struct FaultyDriverCase {
    const char* name;
    int32_t queueSize;
    int32_t queued;
    std::vector<int32_t> reported;   // what WTPacketsGet claims, call by call
    int32_t result;
    int32_t newest;                  // numbered packet the record must hold (result 1)
};

// A count is cut to the capacity before it is used as an index. With 128 slots a claim of 200
// selects slot 127, which is packet 128. In the third case 129 is cut to 128, and the next call's
// 2 selects slot 1, which is packet 130. Counts of zero or less, before or after the cut, end the
// drain.
TEST_F(TabletReader, ACountBeyondTheBufferIsReadAsAFullBuffer) {
    const FaultyDriverCase cases[] = {
        {"more than asked", 500, 128, {200, 0}, 1, 128},
        {"far more than asked", 32, 32, {INT32_MAX, 0}, 1, 32},
        {"more than asked, then the rest", 500, 130, {129, 2, 0}, 1, 130},
        {"a negative count is an empty queue", 500, 3, {-5}, 0, 0},
        {"INT32_MIN is an empty queue", 500, 3, {INT32_MIN}, 0, 0},
        {"a count with no room at all", 0, 5, {5, 0}, 0, 0},
    };
    for (const FaultyDriverCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        open(c.queueSize);
        queueNumbered(c.queued);
        simScriptPacketCounts(c.reported.data(), static_cast<int32_t>(c.reported.size()));
        PacketRecord record = untouchedRecord();
        EXPECT_EQ(readNewest(record), c.result);
        if (c.result == 1) {
            EXPECT_EQ(withoutPressure(record), numberedElements(c.newest));
        } else {
            EXPECT_EQ(elements(record), elements(untouchedRecord()));
            // No packet was accepted, so there is no cursor to load a calibration for.
            EXPECT_THAT(loadedCursorCategories(), ElementsAre());
        }
    }
}

TEST_F(TabletReader, SlotsADriverClaimsButNeverWroteHoldZerosNotGarbage) {
    open();
    queueNumbered(3, 2);
    // The driver writes three slots but claims 128, so the reader takes slot 127 as the newest.
    // The zeros expected below hold only if the buffer is cleared before the driver fills it.
    const int32_t claims[] = {128, 0};
    simScriptPacketCounts(claims, 2);
    PacketRecord record = untouchedRecord();
    ASSERT_EQ(readNewest(record), 1);
    EXPECT_EQ(record.elements[packetX], 0) << "slot 127 was never written";
    EXPECT_EQ(record.elements[packetCursor], 0);
    // The zero cursor of that slot is treated like any other cursor number and is remembered as
    // the last one.
    EXPECT_EQ(tabletState.lastCursor, 0u);
}

// One cursor, one pressure axis and one packet, with the two values the reader must derive from
// them.
struct PressureCase {
    const char* name;
    CursorAnswers cursor;
    std::optional<std::pair<int32_t, int32_t>> axis;   // min, max; nullopt: not delivered
    uint32_t buttons;
    uint32_t pressure;
    int32_t expectedPressure;   // element 3
    int32_t expectedSpan;       // element 4
};

// The second number is the press mark that the reader subtracts; the first has no effect on the
// expected values.
const std::pair<uint32_t, uint32_t> kMarks{20, 30};
const std::pair<int32_t, int32_t> kAxis{0, 1023};

const PressureCase kPressureCases[] = {
    {"button up: above the axis minimum", {7, 0, identityMap(), kMarks}, kAxis, 0, 500, 500, 1023},
    {"button down: above the press mark", {7, 0, identityMap(), kMarks}, kAxis, 1, 500, 470, 993},
    {"down below the press mark is negative", {7, 0, identityMap(), kMarks}, kAxis, 1, 10, -20, 993},
    {"pressure 100 over a press mark of 300", {7, 0, identityMap(), {{250, 300}}}, kAxis, 1, 100,
     -200, 723},
    {"an axis starting below zero", {7, 0, identityMap(), kMarks}, {{-100, 900}}, 0, 0, 100, 1000},
    {"pressure beyond the axis maximum", {7, 0, identityMap(), kMarks}, kAxis, 0, 2000, 2000, 1023},
    {"other buttons do not count", {7, 0, identityMap(), kMarks}, kAxis, 0xFFFFFFFE, 500, 500, 1023},
    {"no pressure button: bit 31 up", {7, std::nullopt, identityMap(), kMarks}, kAxis, 0x7FFFFFFF,
     500, 500, 1023},
    {"no pressure button: bit 31 down", {7, std::nullopt, identityMap(), kMarks}, kAxis,
     0x80000000, 500, 470, 993},
    {"the map turns button 3 into 6", {7, 3, {0, 1, 2, 6}, kMarks}, kAxis, 1u << 6, 500, 470, 993},
    {"a mapped button ignores its physical bit", {7, 3, {0, 1, 2, 6}, kMarks}, kAxis, 1u << 3, 500,
     500, 1023},
    {"a button not below the map's size stays physical", {7, 3, {0, 1, 2}, kMarks}, kAxis, 1u << 3,
     500, 470, 993},
    {"no map: the button stays physical", {7, 3, {}, kMarks}, kAxis, 1u << 3, 500, 470, 993},
    {"button 40 is bit 8", {7, 40, identityMap(), kMarks}, kAxis, 1u << 8, 500, 470, 993},
    {"a map entry of 255 is bit 31", {7, 1, {0, 255}, kMarks}, kAxis, 0x80000000, 500, 470, 993},
    {"no marks: the press mark is 0", {7, 0, identityMap(), std::nullopt}, kAxis, 1, 500, 500, 1023},
    {"no pressure axis, button up: span 0", {7, 0, identityMap(), kMarks}, std::nullopt, 0, 500, 500,
     0},
    {"no pressure axis, button down", {7, 0, identityMap(), kMarks}, std::nullopt, 1, 500, 470, -30},
    {"subtractions wrap: widest axis", {7, 0, identityMap(), kMarks}, {{INT32_MIN, INT32_MAX}}, 0,
     0xFFFFFFFF, INT32_MAX, -1},
    {"subtractions wrap: highest press mark", {7, 0, identityMap(), {{0, 0xFFFFFFFF}}},
     {{0, INT32_MAX}}, 1, 0, 1, INT32_MIN},
    {"subtractions wrap: pressure far below the axis", {7, 0, identityMap(), kMarks},
     {{INT32_MAX, INT32_MAX}}, 0, 0x80000000, 1, 0},
};

TEST_F(TabletReader, PressureIsMeasuredFromThePressMarkWhileThePressureButtonIsDown) {
    for (const PressureCase& c : kPressureCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        installCursor(c.cursor);
        if (c.axis) {
            installPressureAxis(0, c.axis->first, c.axis->second);
        } else {
            // A missing axis counts as minimum 0 and maximum 0, which is why the span with the
            // button down becomes 0 - 30 = -30.
            removePressureAxis(0);
        }
        open();
        queue({penPacket(7, c.buttons, c.pressure)});
        PacketRecord record{};
        ASSERT_EQ(readNewest(record), 1);
        EXPECT_EQ(record.elements[packetPressure], c.expectedPressure);
        EXPECT_EQ(record.elements[packetPressureSpan], c.expectedSpan);
    }
}

TEST_F(TabletReader, AMapClaimingMoreThan32BytesIsNeverReadPastItsEnd) {
    SimCursor cursor{};
    cursor.cursor = 7;
    cursor.pressureButtonDelivered = true;
    cursor.pressureButton = 200;
    cursor.buttonMapBytes = 32;
    // Button 200 is below the claimed 255 but not below the 32 bytes really there. The comparison
    // must use the smaller size, or the lookup would read entry 200 of a 32-byte map.
    cursor.buttonMapClaimedBytes = 255;
    cursor.marksDelivered = true;
    cursor.marks[1] = 30;
    simSetCursor(&cursor);
    open();
    queue({penPacket(7, 1u << (200 % 32), 500)});
    PacketRecord record{};
    ASSERT_EQ(readNewest(record), 1);
    EXPECT_EQ(record.elements[packetPressure], 470) << "button 200 stays unmapped: bit 8";
}

// The axis query needs the device number, which the reader takes from the context record: device 3
// is asked under category 100 + 3 = 103. Without a record the device is 0, so category 100 and the
// other axis apply.
TEST_F(TabletReader, APressureAxisComesFromTheContextsDevice) {
    LOGCONTEXTA defaults{};
    simGetDefaultContext(&defaults);
    defaults.lcDevice = 3;
    simSetDefaultContext(&defaults, sizeof defaults);
    installPressureAxis(0, 0, 1023);
    installPressureAxis(3, -50, 950);
    for (const bool delivered : {true, false}) {
        SCOPED_TRACE(delivered ? "context record delivered" : "no context record: device 0");
        // Closed before the state is overwritten, because the assignment replaces the handle and
        // the buffer pointer, and closeContext could no longer release them.
        closeContext();
        // Also forgets the last cursor; otherwise cursor 1 would count as unchanged in the second
        // round and no axis would be queried.
        tabletState = kInitialTabletState;
        simSetContextRecordDelivered(delivered);
        open();
        queue({penPacket(1, 0, 0)});
        PacketRecord record{};
        ASSERT_EQ(readNewest(record), 1);
        // The raw pressure is 0, so on the axis -50..950 the result is 0 - (-50) = 50 with a span
        // of 950 + 50 = 1000.
        EXPECT_EQ(record.elements[packetPressure], delivered ? 50 : 0);
        EXPECT_EQ(record.elements[packetPressureSpan], delivered ? 1000 : 1023);
        // The third query of a load is the axis, after the pressure button and the button map.
        const SimCall axisQuery = driverCallsTo(simWTInfoA).at(2);
        EXPECT_EQ(axisQuery.index, DVC_NPRESSURE);
        EXPECT_EQ(axisQuery.category, delivered ? 103u : 100u);
    }
}

TEST_F(TabletReader, LoadingACalibrationAsksFourQuestionsAndReadsTheContextOnce) {
    installCursor({7, 0, identityMap(), kMarks});
    open();
    queue({penPacket(7, 0, 0)});
    PacketRecord record{};
    ASSERT_EQ(readNewest(record), 1);

    // The load happens between two packet requests, once the first batch is in and before the
    // empty answer that ends the drain. WTGetA comes right before the axis query because that
    // query needs its device number.
    EXPECT_THAT(driverCallNames(), ElementsAre("WTPacketsGet", "WTInfoA", "WTInfoA", "WTGetA",
                                               "WTInfoA", "WTInfoA", "WTPacketsGet"));
    const std::vector<SimCall> infos = driverCallsTo(simWTInfoA);
    const std::pair<uint32_t, uint32_t> asked[] = {
        {infos[0].category, infos[0].index},
        {infos[1].category, infos[1].index},
        {infos[2].category, infos[2].index},
        {infos[3].category, infos[3].index},
    };
    // Cursor 7 is asked for under category 200 + 7 = 207, and the axis under 100 plus device 0.
    EXPECT_THAT(asked, ElementsAre(std::pair{207u, CSR_NPBUTTON}, std::pair{207u, CSR_BUTTONMAP},
                                   std::pair{100u, DVC_NPRESSURE}, std::pair{207u, CSR_NPBTNMARKS}));
    for (const SimCall& info : infos) {
        EXPECT_TRUE(info.outputGiven);
    }
    EXPECT_EQ(driverCallsTo(simWTGetA).at(0).context, kSimDefaultHandle);
}

TEST_F(TabletReader, TheCalibrationIsReloadedOnlyWhenTheNewestPacketOfABatchChangesCursor) {
    open();
    PacketRecord record{};
    queue({penPacket(1, 0, 0)});
    ASSERT_EQ(readNewest(record), 1);
    EXPECT_THAT(loadedCursorCategories(), ElementsAre(201u));

    // Same cursor again, and a cursor seen only inside a batch: nothing loaded.
    uint32_t before = simCallCount();
    // Three packets fit into one batch and the newest has cursor 1 again, so cursors 2 and 9 are
    // passed over without a load.
    queue({penPacket(2, 0, 0), penPacket(9, 0, 0), penPacket(1, 0, 0)});
    ASSERT_EQ(readNewest(record), 1);
    EXPECT_THAT(loadedCursorCategories(before), ElementsAre());
    // Counted since open, so the single WTGetA is the one from the first load.
    EXPECT_EQ(simCallsTo(simWTGetA), 1u);

    // A pen switching between tip and eraser reloads at every switch.
    before = simCallCount();
    // Each packet gets its own read and so its own batch. Queued together, the three would cause
    // one load at most.
    for (const uint32_t cursor : {2u, 1u, 2u}) {
        queue({penPacket(cursor, 0, 0)});
        ASSERT_EQ(readNewest(record), 1);
    }
    EXPECT_THAT(loadedCursorCategories(before), ElementsAre(202u, 201u, 202u));
    EXPECT_EQ(tabletState.lastCursor, 2u);
}

// With the default capacity of 128, the batches cover indexes 0 to 127, 128 to 255 and 256 to 299,
// so their newest packets are at 127, 255 and 299.
TEST_F(TabletReader, EachBatchMayReloadOnTheWayToTheNewestPacket) {
    // Batch 1 ends with cursor 1, batch 2 with cursor 2, batch 3 with cursor 2 again;
    // cursor 9 fills the batches but is never the newest of one.
    installCursor({2, 0, identityMap(), {{0, 100}}});
    open();
    std::vector<SimPacket> packets(300, penPacket(9, 0, 0));
    packets[127] = penPacket(1, 0, 0);
    // Starts at 255, the last slot of the second batch, so that batch already loads cursor 2 and
    // the third finds it unchanged.
    for (std::size_t i = 255; i < 300; ++i) {
        packets[i] = penPacket(2, 1, 600);
    }
    simQueuePackets(packets.data(), 300);
    PacketRecord record{};
    ASSERT_EQ(readNewest(record), 1);
    EXPECT_THAT(loadedCursorCategories(), ElementsAre(201u, 202u));
    EXPECT_EQ(tabletState.lastCursor, 2u);
    // 600 - 100 = 500, and the span below is 1023 - 100 = 923.
    EXPECT_EQ(record.elements[packetPressure], 500) << "cursor 2's press mark applies";
    EXPECT_EQ(record.elements[packetPressureSpan], 923);
}

TEST_F(TabletReader, ANewCursorWrapsItsCategoryModulo32Bits) {
    installCursor({0xFFFFFFFF, 0, identityMap(), {{0, 100}}});
    open();
    PacketRecord record{};
    // Another cursor has to come first: the remembered cursor starts as all ones, so a first
    // packet with 0xFFFFFFFF would look unchanged and load nothing.
    queue({penPacket(1, 0, 0)});
    ASSERT_EQ(readNewest(record), 1);
    const uint32_t before = simCallCount();
    queue({penPacket(0xFFFFFFFF, 1, 150)});
    ASSERT_EQ(readNewest(record), 1);
    // 200 + 0xFFFFFFFF wraps to 199 in 32 bits. The installed press mark of 100 is found there,
    // which gives 150 - 100 = 50.
    EXPECT_THAT(loadedCursorCategories(before), ElementsAre(199u));
    EXPECT_EQ(record.elements[packetPressure], 50);
}

TEST_F(TabletReader, AFirstCursorOfAllOnesLoadsNothingAndUsesTheValuesAtLoad) {
    // Button 5 and press mark 100 are given so that a load would show: with bit 0 down the results
    // below are 500 and 0, the values of a calibration nobody has loaded.
    installCursor({0xFFFFFFFF, 5, identityMap(), {{0, 100}}});
    open();
    PacketRecord record{};
    queue({penPacket(0xFFFFFFFF, 0, 500)});
    ASSERT_EQ(readNewest(record), 1);
    EXPECT_THAT(loadedCursorCategories(), ElementsAre());
    EXPECT_EQ(record.elements[packetPressure], 500) << "button up: base 0";
    EXPECT_EQ(record.elements[packetPressureSpan], 0);
    queue({penPacket(0xFFFFFFFF, 1, 500)});
    ASSERT_EQ(readNewest(record), 1);
    EXPECT_EQ(record.elements[packetPressure], 500) << "bit 0 down: press mark 0";
    EXPECT_EQ(record.elements[packetPressureSpan], 0);
}

// Closing leaves the last cursor and its calibration in tabletState, so the same cursor after a
// reopen is no change. A new answer from the driver takes effect only once a different cursor has
// been the newest of a batch in between.
TEST_F(TabletReader, CloseAndReopenKeepTheCalibrationOfTheLastCursor) {
    open();
    PacketRecord record{};
    queue({penPacket(1, 1, 500)});
    ASSERT_EQ(readNewest(record), 1);
    ASSERT_EQ(record.elements[packetPressure], 470);

    closeContext();
    installCursor({1, 0, identityMap(), {{100, 200}}});   // the driver now answers differently
    open();
    queue({penPacket(1, 1, 500)});
    ASSERT_EQ(readNewest(record), 1);
    // 500 - 30 with the old press mark; a reload would have used 200 and given 300.
    EXPECT_EQ(record.elements[packetPressure], 470) << "the values loaded before still hold";
    // One request for the packet and one that finds the queue empty, with no WTInfoA or WTGetA
    // between them.
    EXPECT_THAT(driverCallNames(), ElementsAre("WTPacketsGet", "WTPacketsGet"));
}

TEST_F(TabletReader, ReadsNeverAllocate) {
    open();
    // Taken after open, which allocates the packet buffer itself.
    const uint64_t before = allocationCount();
    PacketRecord record{};
    for (int i = 0; i < 10000; ++i) {
        // i % 3 queues none, one or both of these, so empty reads are included. The newest cursor
        // runs 2, 2, 1, 1, 2, 2 and so on, so loads keep recurring and are covered by the count
        // too.
        const SimPacket packets[] = {penPacket(1 + i % 2, 1, 300), penPacket(2 - i % 2, 0, 400)};
        // Runs inside the counted span, so queueing in the simulator must not add to the
        // allocation count either.
        simQueuePackets(packets, i % 3);
        readNewest(record);
    }
    EXPECT_EQ(allocationCount(), before);
}

}  // namespace
