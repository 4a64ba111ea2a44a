// The context lifecycle against the simulated driver: the two states, every event, the
// driver calls each makes, the record handed to the driver, the buffer sized from the queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "scribix_exports.h"
#include "sim_driver.h"
#include "sim_log.h"
#include "tablet.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Each test starts from a reset library and a reset simulated driver, scripts the driver's
// answers, calls openContext, closeContext or tabletPresent, and then compares two views: the
// library's own record in tabletState and the driver's log of calls. The script has to be in place
// before the call under test, because the answers are consumed while that call runs. TearDown
// closes whatever a test leaves open.
class TabletContext : public ::testing::Test {
protected:
    void SetUp() override {
        resetLibraryState();
        simReset();
    }
    void TearDown() override { closeContext(); }

    static bool isOpen() { return tabletState.context != nullptr; }
};

// How the driver behaves for the event under test.
enum class Driver { cooperative, refusesContext, noDesktop, noDefaultContext, negativeQueue };

// Applied after the start state is reached: a driver that refuses contexts would otherwise fail
// the openContext that prepares the "open" rows.
void script(Driver driver) {
    switch (driver) {
    case Driver::cooperative: break;
    case Driver::refusesContext: simSetOpenHandle(nullptr); break;
    case Driver::noDesktop: simSetDesktopWindow(nullptr); break;
    // The record is read and put back unchanged with a delivered length of 0, so the driver
    // answers the query with no bytes.
    case Driver::noDefaultContext: {
        LOGCONTEXTA record{};
        simGetDefaultContext(&record);
        simSetDefaultContext(&record, 0);
        break;
    }
    // A negative size makes openContext fail, whereas a size of 0 still opens with an empty
    // buffer; the sizing test below covers that side.
    case Driver::negativeQueue: simSetQueueSize(-1); break;
    }
}

enum class Event { open, close, probe };

// One row of the state table. The calls exclude those made while preparing the start state, and
// result stays false for close, which returns nothing.
struct Transition {
    const char* name;
    bool startOpen;
    Event event;
    Driver driver;
    bool result;                       // openContext's and tabletPresent's answer
    bool endOpen;
    std::vector<std::string> calls;    // driver calls made by the event, in order
};

// Opening is tried from both states against all five drivers; close and probe need the cooperative
// driver alone. Each "open, ..." row for Event::open equals its closed counterpart with WTClose in
// front, since the old context goes before anything that can fail. The desktop window is checked
// before the driver is asked, so without one a closed start makes no calls at all.
const Transition kTransitions[] = {
    {"closed, open succeeds", false, Event::open, Driver::cooperative, true, true,
     {"WTInfoA", "WTOpenA", "WTQueueSizeGet"}},
    {"closed, driver refuses", false, Event::open, Driver::refusesContext, false, false,
     {"WTInfoA", "WTOpenA"}},
    {"closed, no desktop window", false, Event::open, Driver::noDesktop, false, false, {}},
    {"closed, no default context", false, Event::open, Driver::noDefaultContext, false, false,
     {"WTInfoA"}},
    {"closed, negative queue size", false, Event::open, Driver::negativeQueue, false, false,
     {"WTInfoA", "WTOpenA", "WTQueueSizeGet", "WTClose"}},
    {"open, open succeeds", true, Event::open, Driver::cooperative, true, true,
     {"WTClose", "WTInfoA", "WTOpenA", "WTQueueSizeGet"}},
    {"open, driver refuses", true, Event::open, Driver::refusesContext, false, false,
     {"WTClose", "WTInfoA", "WTOpenA"}},
    {"open, no desktop window", true, Event::open, Driver::noDesktop, false, false, {"WTClose"}},
    {"open, no default context", true, Event::open, Driver::noDefaultContext, false, false,
     {"WTClose", "WTInfoA"}},
    {"open, negative queue size", true, Event::open, Driver::negativeQueue, false, false,
     {"WTClose", "WTInfoA", "WTOpenA", "WTQueueSizeGet", "WTClose"}},
    {"open, close", true, Event::close, Driver::cooperative, false, false, {"WTClose"}},
    {"closed, close", false, Event::close, Driver::cooperative, false, false, {}},
    {"closed, probe", false, Event::probe, Driver::cooperative, true, false, {"WTInfoA"}},
    {"open, probe", true, Event::probe, Driver::cooperative, true, true, {"WTInfoA"}},
};

TEST_F(TabletContext, EveryEventInEveryStateMakesItsDriverCallsAndReachesItsState) {
    for (const Transition& transition : kTransitions) {
        SCOPED_TRACE(transition.name);
        // gtest runs SetUp once per test, so each row calls it again to avoid inheriting the
        // previous row's state and script.
        SetUp();
        if (transition.startOpen) {
            ASSERT_TRUE(openContext());
        }
        script(transition.driver);
        // Taken after the preparation, so the opening calls of a row that starts open are not
        // counted as calls of the event.
        const uint32_t before = simCallCount();
        const uint64_t liveBefore = liveAllocationCount();

        bool result = false;
        switch (transition.event) {
        case Event::open: result = openContext(); break;
        case Event::close: closeContext(); break;
        case Event::probe: result = tabletPresent(); break;
        }

        EXPECT_EQ(result, transition.result);
        EXPECT_EQ(isOpen(), transition.endOpen);
        EXPECT_THAT(driverCallNames(before), ElementsAreArray(transition.calls));
        // The invariants of the two states, and no context left open behind our back.
        EXPECT_EQ(tabletState.packetBuffer != nullptr, isOpen());
        // The driver's own count catches a handle that the library forgot without closing. With a
        // negative queue size WTOpenA has already succeeded, so this is 0 only because WTClose
        // follows.
        EXPECT_EQ(simOpenContexts(), isOpen() ? 1 : 0);
        if (transition.event != Event::probe) {
            // liveBefore already includes the buffer of a row that starts open, hence the added 1.
            // A successful reopen gives 0 + 1 = 1; a close gives -1 + 1 = 0, where the unsigned
            // subtraction wraps and the addition wraps it back.
            EXPECT_EQ(liveAllocationCount() - liveBefore + (transition.startOpen ? 1 : 0),
                      isOpen() ? 1u : 0u)
                << "exactly one packet buffer while open, none while closed";
        }
    }
}

TEST_F(TabletContext, OpensOnTheDesktopWindowEnabled) {
    ASSERT_TRUE(openContext());
    const std::vector<SimCall> opens = driverCallsTo(simWTOpenA);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].window, kSimDesktopWindow);
    EXPECT_EQ(opens[0].enable, 1);
    const std::vector<SimCall> infos = driverCallsTo(simWTInfoA);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].category, WTI_DEFSYSCTX) << "the system context, not the digitizing one";
    EXPECT_EQ(infos[0].index, 0u);
}

// The driver's default system context with every byte distinct, so a field copied from
// the wrong place or left out shows.
LOGCONTEXTA distinctDefaultContext() {
    LOGCONTEXTA record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        // The value reaches 0xFF at i = 127 and wraps to 0 at i = 128, so the bytes stay distinct
        // as long as the record is no longer than 256 bytes.
        bytes[i] = static_cast<unsigned char>(0x80 + i);
    }
    return record;
}

TEST_F(TabletContext, HandsTheDriverItsDefaultContextWithOurNameAndPacketFormat) {
    const LOGCONTEXTA defaults = distinctDefaultContext();
    simSetDefaultContext(&defaults, sizeof defaults);
    ASSERT_TRUE(openContext());
    const LOGCONTEXTA opened = driverCallsTo(simWTOpenA).at(0).record;

    LOGCONTEXTA expected = defaults;
    // Seven letters and the terminator make 8 bytes. The bytes of lcName after them must keep the
    // driver's pattern, so a library that cleared the whole field would fail the comparison.
    std::memcpy(expected.lcName, "Scribix", 8);   // the rest of the name field stays
    expected.lcPktData = kPacketData;
    expected.lcPktMode = 0;
    expected.lcMoveMask = 0;
    // The up mask is taken from the driver's down mask, so both button events are reported for the
    // same set of buttons.
    expected.lcBtnUpMask = defaults.lcBtnDnMask;
    // Comparing the whole record proves that every field not changed above passes through
    // untouched. The checks after it name single fields, which a byte comparison cannot do when it
    // fails.
    EXPECT_EQ(std::memcmp(&opened, &expected, sizeof opened), 0);
    EXPECT_STREQ(opened.lcName, "Scribix");
    EXPECT_EQ(opened.lcOptions, defaults.lcOptions);
    EXPECT_EQ(opened.lcDevice, defaults.lcDevice);
}

TEST_F(TabletContext, AShortDefaultContextLeavesTheRestZeroNotStackGarbage) {
    const LOGCONTEXTA defaults = distinctDefaultContext();
    // The driver's answer stops right before lcInOrgX: the name, options and button masks arrive,
    // while the origins, extents and everything later do not and must reach WTOpenA as zeros.
    constexpr uint32_t delivered = offsetof(LOGCONTEXTA, lcInOrgX);
    simSetDefaultContext(&defaults, delivered);
    ASSERT_TRUE(openContext());
    const LOGCONTEXTA opened = driverCallsTo(simWTOpenA).at(0).record;
    EXPECT_EQ(opened.lcOptions, defaults.lcOptions);
    EXPECT_EQ(opened.lcBtnUpMask, defaults.lcBtnDnMask);
    const auto* tail = reinterpret_cast<const unsigned char*>(&opened) + delivered;
    EXPECT_EQ(std::vector<unsigned char>(tail, tail + sizeof opened - delivered),
              std::vector<unsigned char>(sizeof opened - delivered, 0));
}

// The expected capacity is the smaller of queueSize and 128.
struct QueueCase {
    int32_t queueSize;
    int32_t capacity;
};

TEST_F(TabletContext, SizesThePacketBufferFromTheQueueUpTo128Packets) {
    for (const QueueCase c : {QueueCase{500, 128}, QueueCase{129, 128}, QueueCase{128, 128},
                              QueueCase{32, 32}, QueueCase{1, 1}, QueueCase{0, 0},
                              QueueCase{0x7FFFFFFF, 128}}) {
        SCOPED_TRACE(c.queueSize);
        SetUp();
        simSetQueueSize(c.queueSize);
        ASSERT_TRUE(openContext());
        EXPECT_EQ(tabletState.queueCapacity, c.capacity);
        // A packet takes 36 bytes, so a queue of 500 is cut to 128 packets and 4608 bytes. The
        // 0x7FFFFFFF case needs the cut to come before the multiplication, which would overflow 32
        // bits otherwise.
        EXPECT_EQ(lastNothrowArrayBytes(), static_cast<std::size_t>(c.capacity) * 36);
        EXPECT_NE(tabletState.packetBuffer, nullptr) << "open means a buffer, even for 0 packets";
    }
}

TEST_F(TabletContext, ABufferThatCannotBeAllocatedClosesTheContextAgain) {
    const uint64_t liveBefore = liveAllocationCount();
    // Arms a failure for the next nothrow array allocation, which has to be the packet buffer, so
    // nothing that allocates this way may come between this line and openContext.
    failNextNothrowArrayAllocation();
    EXPECT_FALSE(openContext());
    EXPECT_EQ(tabletState.context, nullptr);
    EXPECT_EQ(tabletState.packetBuffer, nullptr);
    // By the time the buffer is requested the context is already open, so the failure path has to
    // close it, with the same four calls as for a negative queue size.
    EXPECT_THAT(driverCallNames(), ElementsAre("WTInfoA", "WTOpenA", "WTQueueSizeGet", "WTClose"));
    EXPECT_EQ(driverCallsTo(simWTClose).at(0).context, kSimDefaultHandle);
    EXPECT_EQ(simOpenContexts(), 0);
    EXPECT_EQ(liveAllocationCount(), liveBefore);
    PacketRecord record{};
    EXPECT_EQ(readNewest(record), -1);
}

TEST_F(TabletContext, ReopeningClosesTheFirstContextBeforeOpeningTheSecond) {
    // Two different handles make it possible to tell which context was closed and which one is
    // held afterwards.
    simSetOpenHandle(handleNumber(0xA));
    ASSERT_TRUE(openContext());
    const uint64_t liveAfterFirst = liveAllocationCount();
    simSetOpenHandle(handleNumber(0xB));
    const uint32_t before = simCallCount();
    ASSERT_TRUE(openContext());
    // Read before the call lists below are built, because those vectors are live allocations
    // themselves and would spoil the comparison with the first count.
    const uint64_t liveAfterSecond = liveAllocationCount();

    const std::vector<SimCall> closes = driverCallsTo(simWTClose, before);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].context, handleNumber(0xA));
    EXPECT_EQ(simCall(before)->function, simWTClose) << "closed before the new one is opened";
    EXPECT_EQ(tabletState.context, handleNumber(0xB));
    EXPECT_EQ(simOpenContexts(), 1);
    EXPECT_EQ(liveAfterSecond, liveAfterFirst) << "the first buffer was released";
}

// Reopening closes first, so a refusal cannot fall back on the previous context. Reads then return
// -1 without asking the driver.
TEST_F(TabletContext, AFailedReopenLeavesNothingOpenAndReadsReportIt) {
    ASSERT_TRUE(openContext());
    simSetOpenHandle(nullptr);
    EXPECT_FALSE(openContext());
    EXPECT_EQ(simOpenContexts(), 0);
    EXPECT_EQ(tabletState.packetBuffer, nullptr);
    const uint32_t before = simCallCount();
    PacketRecord record{};
    EXPECT_EQ(readNewest(record), -1);
    EXPECT_THAT(driverCallNames(before), IsEmpty());
}

TEST_F(TabletContext, ClosingTwiceClosesOnce) {
    ASSERT_TRUE(openContext());
    closeContext();
    closeContext();
    EXPECT_EQ(simCallsTo(simWTClose), 1u);
    EXPECT_EQ(simOpenContexts(), 0);
}

TEST_F(TabletContext, ProbeGivesTheDriversAnswerAndTouchesNoState) {
    for (const bool open : {false, true}) {
        // Any nonzero answer means a tablet is present, including 0xFFFFFFFF, which a signed
        // "greater than 0" test would reject.
        for (const uint32_t answer : {0u, 1u, 172u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << "open " << open << ", answer " << answer);
            SetUp();
            if (open) {
                ASSERT_TRUE(openContext());
            }
            simSetProbeAnswer(answer);
            // Copied with memcpy because the later memcmp also looks at padding, which a plain
            // assignment need not copy.
            TabletState before;
            std::memcpy(&before, &tabletState, sizeof before);
            EXPECT_EQ(tabletPresent(), answer != 0);
            EXPECT_EQ(std::memcmp(&before, &tabletState, sizeof before), 0);
            // When the context is open, openContext has logged a WTInfoA of its own, so the probe
            // is the last one rather than the first.
            const SimCall probe = driverCallsTo(simWTInfoA).back();
            EXPECT_EQ(probe.category, 0u);
            EXPECT_EQ(probe.index, 0u);
            EXPECT_FALSE(probe.outputGiven);
        }
    }
}

TEST_F(TabletContext, OpenAndCloseLeaveTheCursorAndCalibrationAlone) {
    tabletState.currentCursor = 7;
    tabletState.lastCursor = 9;
    // A consistent set for an axis from -5 to 1023 with a press mark of 30: the full span is 1023
    // + 5 = 1028 and the span above the mark is 1023 - 30 = 993.
    tabletState.calibration = CursorCalibration{3, -5, 1028, 30, 993};
    ASSERT_TRUE(openContext());
    closeContext();
    ASSERT_TRUE(openContext());
    // The sequence has now covered an open, a close and a reopen; this adds a failed open, whose
    // cleanup must not reset the cursor fields either.
    simSetOpenHandle(nullptr);
    EXPECT_FALSE(openContext());
    EXPECT_EQ(tabletState.currentCursor, 7u);
    EXPECT_EQ(tabletState.lastCursor, 9u);
    EXPECT_EQ(tabletState.calibration.pressureButton, 3);
    EXPECT_EQ(tabletState.calibration.pressureMinimum, -5);
    EXPECT_EQ(tabletState.calibration.pressureSpan, 1028);
    EXPECT_EQ(tabletState.calibration.pressMark, 30u);
    EXPECT_EQ(tabletState.calibration.pressSpan, 993);
}

}  // namespace
