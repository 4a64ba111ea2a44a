// Pen sessions in the simulated driver: the file reader's faults, what loading replaces and
// what a failed load keeps, the player against the manual clock, and the committed samples
// played through the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scribix_exports.h"
#include "sim_driver.h"
#include "tablet.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The head of most sessions here: the default tablet's axis and its pen tip.
const std::string kHead =
    "scribix-session 1\n"
    "axis pressure 0 1023\n"
    "cursor 1 button 0 map 0 1 2 marks 20 30\n";

// Packets of cursor 1 at 0, 7, 7, 15 and 1000 ms; packet n has x == n.
const std::string kTimelinePackets =
    "packet 0 1 0 1 0 0 0 0 0\n"
    "packet 7 1 0 2 0 0 0 0 0\n"
    "packet 7 1 0 3 0 0 0 0 0\n"
    "packet 15 1 0 4 0 0 0 0 0\n"
    "packet 1000 1 0 5 0 0 0 0 0\n";
// Joined at start-up from the two strings above. Objects in one file are initialised in the order
// they are defined, so this one has to stay below both.
const std::string kTimeline = kHead + kTimelinePackets;

// Gives each test a library at its initial state, a driver on the manual clock and an empty-handed
// list of opened contexts, plus a folder of its own for session files. Time then moves through
// simAdvanceClock, which makes arrival times exact to the millisecond.
class SimSession : public ::testing::Test {
protected:
    // The library goes first: resetLibraryState closes its context through the driver, and then
    // the driver itself is reset.
    void SetUp() override {
        resetLibraryState();
        resetDriver();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps tests apart and the process id keeps simultaneous runs apart, so no
        // run removes or overwrites the session files of another.
        folder_ =
            std::filesystem::temp_directory_path() /
            ("scribix-sessions-" + std::string{test->name()} + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    // Contexts opened straight through the driver are unknown to the library, so they are closed
    // here one by one; closeContext then closes the library's own. Both come before simReset drops
    // the driver's state.
    void TearDown() override {
        for (HCTX context : opened_) {
            WTClose(context);
        }
        closeContext();
        simReset();
        std::filesystem::remove_all(folder_);
    }

    // Also called in the middle of tests that play several sessions. The handles are forgotten
    // because they belong to the driver's state before the reset, and TearDown must not close them
    // afterwards. The manual clock is switched on again after the reset, not before it.
    void resetDriver() {
        simReset();
        simUseManualClock(true);
        opened_.clear();
    }

    // Binary mode keeps carriage returns and non-ASCII bytes exactly as the test wrote them. The
    // temporary stream is destroyed at the end of its statement, so the text is flushed and the
    // file closed before the path is returned.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = (folder_ / name).string();
        std::ofstream{path, std::ios::binary} << text;
        return path;
    }

    // The error loading gives; empty when the session loaded.
    static std::string loadError(const std::string& path) {
        char error[1024];
        // The buffer starts full of 'x', so a successful load has to write an empty string: left
        // untouched, error[0] would be 'x' and the comparison below would fail. The same
        // comparison catches a failed load that gives no reason.
        std::memset(error, 'x', sizeof error);
        const bool loaded = simLoadSession(path.c_str(), error, sizeof error);
        EXPECT_EQ(loaded, error[0] == '\0') << error;
        return error;
    }

    // A context opened straight through the driver, as the library would open one.
    HCTX openDirectly() {
        LOGCONTEXTA record{};
        simGetDefaultContext(&record);
        HCTX context = WTOpenA(kSimDesktopWindow, &record, 1);
        // A refused open gives null, which is returned to the test but not kept for TearDown to
        // close.
        if (context != nullptr) {
            opened_.push_back(context);
        }
        return context;
    }

    // The x of every packet the driver hands over now.
    static std::vector<int32_t> takeQueued(HCTX context = kSimDefaultHandle) {
        // Room for a full queue, so one call takes whatever is waiting. WTPacketsGet removes what
        // it returns, which is why tests can call this repeatedly and see just the packets that
        // came in between.
        std::vector<SimPacket> packets(kSimQueueLimit);
        const int32_t count = WTPacketsGet(context, kSimQueueLimit, packets.data());
        std::vector<int32_t> xs;
        for (int32_t i = 0; i < count; ++i) {
            xs.push_back(packets[static_cast<std::size_t>(i)].pkX);
        }
        return xs;
    }

    // Made in SetUp and removed with its contents in TearDown.
    std::filesystem::path folder_;
    // Handles TearDown still has to close. A test that closes a context itself or resets the
    // driver must clear this list, or the handle is closed a second time.
    std::vector<HCTX> opened_;
};

// What the driver says about one cursor. The byte counts are WTInfoA's results, where 0 means that
// nothing was delivered; they tell an undeclared cursor from one whose values happen to be zero.
struct CursorAnswer {
    uint32_t npButtonBytes;
    uint8_t npButton;
    std::vector<uint8_t> map;
    uint32_t marksBytes;
    uint32_t marks[2];
};

CursorAnswer askCursor(uint32_t cursor) {
    // Zeroed first, so a field the driver does not deliver reads as 0 rather than as leftover
    // memory.
    CursorAnswer answer{};
    answer.npButtonBytes = WTInfoA(WTI_CURSORS + cursor, CSR_NPBUTTON, &answer.npButton);
    uint8_t map[32] = {};
    // The WTInfoA call is an argument of assign, so the buffer is filled before assign copies from
    // it, and its result sets the length: three delivered bytes give a map of three entries. The
    // 32 bytes match the longest map a session file may declare.
    answer.map.assign(map, map + WTInfoA(WTI_CURSORS + cursor, CSR_BUTTONMAP, map));
    answer.marksBytes = WTInfoA(WTI_CURSORS + cursor, CSR_NPBTNMARKS, answer.marks);
    return answer;
}

// The pressure axis of `device`; {0, 0} and not delivered when the driver gives none.
std::pair<bool, std::pair<int32_t, int32_t>> askAxis(uint32_t device) {
    AXIS axis{};
    // Delivered means that the whole AXIS came back; any other byte count is treated as no axis.
    const bool delivered = WTInfoA(WTI_DEVICES + device, DVC_NPRESSURE, &axis) == sizeof axis;
    return {delivered, {axis.axMin, axis.axMax}};
}

// One faulty session file and the message it must give. The path is left out of the expected text
// because it changes with the test's folder.
struct BadSessionCase {
    const char* name;
    std::string text;
    std::string error;   // after "<path>:"
};

std::string manyCursors(int count) {
    std::string text = "scribix-session 1\naxis pressure 0 1023\n";
    for (int i = 0; i < count; ++i) {
        text += "cursor " + std::to_string(i) + " button 0 map 0 marks 20 30\n";
    }
    return text;
}

// A valid packet of cursor 1 at time 0, for cases whose fault lies in another line or in the place
// where the packet stands.
const std::string kPacket = "packet 0 1 0 0 0 0 0 0 0\n";

// Each number brings its own leading space, so the result can follow the word "map" directly:
// mapOf(3) gives " 0 1 2".
std::string mapOf(int entries) {
    std::string map;
    for (int i = 0; i < entries; ++i) {
        map += " " + std::to_string(i);
    }
    return map;
}

const BadSessionCase kBadSessions[] = {
    {"empty file", "", "1: format: missing \"scribix-session 1\" line"},
    {"only comments and blanks", "# nothing\n\n   \n",
     "4: format: missing \"scribix-session 1\" line"},
    {"no header", "axis pressure 0 1023\n",
     "1: format: expected \"scribix-session\", found \"axis\""},
    {"another version", "# a comment first\nscribix-session 2\n",
     "2: version: \"2\" is not supported (only 1)"},
    {"no version", "scribix-session\n", "1: version: missing"},
    {"more after the version", "scribix-session 1 beta\n",
     "1: scribix-session: unexpected \"beta\" after version"},
    {"no axis at all", "scribix-session 1\ncursor 1 button 0 map 0 marks 20 30\n",
     "3: axis: missing \"axis pressure\" line"},
    {"a misspelt keyword", kHead + "pakcet 0 1 0 0 0 0 0 0 0\n",
     "4: keyword: \"pakcet\" is not one of axis, cursor, packet"},
    {"a second header", kHead + "scribix-session 1\n",
     "4: keyword: \"scribix-session\" is not one of axis, cursor, packet"},

    {"an unknown axis", "scribix-session 1\naxis tilt 0 10\n",
     "2: axis: \"tilt\" is not an axis of this format (only pressure)"},
    {"an axis without maximum", "scribix-session 1\naxis pressure 0\n", "2: maximum: missing"},
    {"an axis minimum in words", "scribix-session 1\naxis pressure low 1023\n",
     "2: minimum: \"low\" is not a number"},
    {"an axis upside down", "scribix-session 1\naxis pressure 100 99\n",
     "2: maximum: 99 is below the minimum 100"},
    {"an axis beyond 32 bits", "scribix-session 1\naxis pressure 0 2147483648\n",
     "2: maximum: \"2147483648\" is out of range -2147483648..2147483647"},
    {"the axis twice", kHead + "axis pressure 0 511\n",
     "4: axis: the pressure axis is already given on line 2"},

    {"a cursor without its button", "scribix-session 1\ncursor 1 map 0 marks 20 30\n",
     "2: button: expected \"button\", found \"map\""},
    {"a button beyond a byte", "scribix-session 1\ncursor 1 button 256 map 0 marks 20 30\n",
     "2: button: \"256\" is out of range 0..255"},
    {"an empty map", "scribix-session 1\ncursor 1 button 0 map marks 20 30\n",
     "2: map: no entries"},
    {"a map of 33 entries",
     "scribix-session 1\ncursor 1 button 0 map" + mapOf(33) + " marks 20 30\n",
     "2: map: more than 32 entries"},
    {"a map entry in words", "scribix-session 1\ncursor 1 button 0 map 0 1 two marks 20 30\n",
     "2: map: \"two\" is not a number"},
    {"a map entry beyond a byte", "scribix-session 1\ncursor 1 button 0 map 0 300 marks 20 30\n",
     "2: map: \"300\" is out of range 0..255"},
    {"no marks", "scribix-session 1\ncursor 1 button 0 map 0 1 2\n", "2: marks: missing"},
    {"no press mark", "scribix-session 1\ncursor 1 button 0 map 0 marks 20\n",
     "2: press mark: missing"},
    {"a negative release mark", "scribix-session 1\ncursor 1 button 0 map 0 marks -1 30\n",
     "2: release mark: \"-1\" is out of range 0..4294967295"},
    {"marks the wrong way round", "scribix-session 1\ncursor 1 button 0 map 0 marks 30 20\n",
     "2: press mark: 20 is below the release mark 30"},
    {"more after the marks", "scribix-session 1\ncursor 1 button 0 map 0 marks 20 30 40\n",
     "2: cursor: unexpected \"40\" after press mark"},
    {"a cursor number beyond 32 bits",
     "scribix-session 1\ncursor 4294967296 button 0 map 0 marks 20 30\n",
     "2: cursor: \"4294967296\" is out of range 0..4294967295"},
    {"a cursor twice",
     kHead + "cursor 2 button 0 map 0 marks 20 30\ncursor 1 button 1 map 0 marks 0 0\n",
     "5: cursor: 1 is already declared on line 3"},
    {"65 cursors", manyCursors(65), "67: cursor: more than 64 cursors"},

    {"a packet before the axis",
     "scribix-session 1\ncursor 1 button 0 map 0 marks 20 30\n" + kPacket,
     "3: axis: no \"axis pressure\" line before the first packet"},
    {"pressure in words", kHead + kPacket + "packet 7 1 1 10 20 0 abc 900 450\n",
     "5: pressure: \"abc\" is not a number"},
    {"negative pressure", kHead + "packet 7 1 1 10 20 0 -1 900 450\n",
     "4: pressure: \"-1\" is out of range 0..4294967295"},
    {"x beyond 32 bits", kHead + "packet 7 1 1 2147483648 20 0 0 900 450\n",
     "4: x: \"2147483648\" is out of range -2147483648..2147483647"},
    {"a number far too long", kHead + "packet 7 1 1 0 -99999999999999999999999999 0 0 900 450\n",
     "4: y: \"-99999999999999999999999999\" is out of range -2147483648..2147483647"},
    {"a plus sign", kHead + "packet 7 1 +1 0 0 0 0 0 0\n", "4: buttons: \"+1\" is not a number"},
    {"hexadecimal", kHead + "packet 7 1 0x1 0 0 0 0 0 0\n", "4: buttons: \"0x1\" is not a number"},
    {"a lone minus sign", kHead + "packet 7 1 0 0 0 - 0 0 0\n", "4: z: \"-\" is not a number"},
    {"a fraction", kHead + "packet 7.5 1 0 0 0 0 0 0 0\n", "4: time: \"7.5\" is not a number"},
    {"a cursor not declared", kHead + "packet 0 2 0 0 0 0 0 0 0\n",
     "4: cursor: 2 is not declared by a cursor line"},
    {"time going back", kHead + "packet 10 1 0 0 0 0 0 0 0\npacket 9 1 0 0 0 0 0 0 0\n",
     "5: time: 9 is before the previous packet's 10"},
    {"no altitude", kHead + "packet 0 1 0 0 0 0 0 0\n", "4: altitude: missing"},
    {"a field too many", kHead + "packet 0 1 0 0 0 0 0 0 0 0\n",
     "4: packet: unexpected \"0\" after altitude"},
    {"a comment cuts the line short", kHead + "packet 0 1 0 0 0 0 # 0 0 0\n",
     "4: pressure: missing"},
    {"a cursor after a packet", kHead + kPacket + "\ncursor 2 button 0 map 0 marks 20 30\n",
     "6: cursor: must come before the first packet (line 4)"},
    {"an axis after a packet", kHead + kPacket + "axis pressure 0 1023\n",
     "5: axis: must come before the first packet (line 4)"},

    {"bytes that are not ASCII", kHead + "packet 0 1 0 \xC3\xA9\"\\\x01 0 0 0 0 0\n",
     "4: x: \"\\xC3\\xA9\\\"\\\\\\x01\" is not a number"},
    {"a carriage return inside a line", kHead + "packet 0 1 0 0\r 0 0 0 0 0\n",
     "4: x: \"0\\x0D\" is not a number"},
    {"a long token is cut", kHead + "packet 0 1 0 " + std::string(40, '7') + "x 0 0 0 0 0\n",
     "4: x: \"" + std::string(32, '7') + "...\" is not a number"},
};

// The whole message is compared, path included, so a wrong line number, field name or wording
// fails. The cases share one file name, and each write replaces the text of the case before.
TEST_F(SimSession, EachFaultIsReportedWithItsFileLineAndField) {
    for (const BadSessionCase& c : kBadSessions) {
        SCOPED_TRACE(c.name);
        const std::string path = write("bad.session", c.text);
        EXPECT_EQ(loadError(path), path + ":" + c.error);
    }
}

TEST_F(SimSession, WhatCannotBeReadIsReportedWithTheFile) {
    const std::string missing = (folder_ / "missing.session").string();
    EXPECT_EQ(loadError(missing), missing + ": cannot open: No such file or directory");
    const std::string folder = folder_.string();
    // A folder can be opened like a file but not read. Just the start of the message is fixed
    // here, since the reason after it is the system's own wording.
    EXPECT_THAT(loadError(folder), StartsWith(folder + ": cannot read: "));
    char error[64];
    // With no path to name, the message stands without a file prefix.
    EXPECT_FALSE(simLoadSession(nullptr, error, sizeof error));
    EXPECT_STREQ(error, "no session file given");
}

TEST_F(SimSession, AnErrorIsCutToItsBufferAndAlwaysTerminated) {
    const std::string path = write("bad.session", kHead + "packet 0 1 0 0 0 0 abc 0 0\n");
    char error[16];
    std::memset(error, 'x', sizeof error);
    // The loader is told of 8 bytes although the buffer has 16. It may write 7 characters and the
    // terminator, so the text is the first 7 characters of the path, and error[8] is the first
    // byte it must leave alone.
    EXPECT_FALSE(simLoadSession(path.c_str(), error, 8));
    EXPECT_EQ(std::string(error), path.substr(0, 7));
    EXPECT_EQ(error[8], 'x') << "nothing written past the size given";
    // A caller that wants no message passes a null buffer of size 0; the load still fails by its
    // return value.
    EXPECT_FALSE(simLoadSession(path.c_str(), nullptr, 0));
}

// Starts from a tablet that was changed by hand, with an extra device 3 and a queued packet, so
// that the test can see the load remove both as well as install the session's own cursors and
// axis.
TEST_F(SimSession, TheSessionsTabletReplacesTheDriversOwn) {
    SimDevice other{};
    other.device = 3;
    other.pressureAxisDelivered = true;
    other.pressureAxis = AXIS{0, 255, 0, 0};
    simSetDevice(&other);
    const SimPacket byHand{1, 0, 42, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(simQueuePackets(&byHand, 1));
    // Besides the layout the reader must accept, this text holds values at their limits:
    // 4294967295 is the highest cursor number, 255 the highest button, and a map may have a single
    // entry.
    const std::string path = write("tablet.session",
                                   "# comments, blank lines, tabs and CR LF are all fine\r\n"
                                   "\r\n"
                                   "scribix-session 1   # format and version\r\n"
                                   "axis\tpressure  -50 950\r\n"
                                   "cursor 9 button 2 map 0 1 5 marks 100 200 # a partial map\r\n"
                                   "cursor 4294967295 button 255 map 7 marks 0 0\r\n"
                                   "packet 0 9 4 -10 -20 -30 150 -900 450\r\n");
    ASSERT_EQ(loadError(path), "");

    const CursorAnswer nine = askCursor(9);
    EXPECT_EQ(nine.npButtonBytes, 1u);
    EXPECT_EQ(nine.npButton, 2);
    EXPECT_THAT(nine.map, ElementsAre(0, 1, 5));
    // Two 32-bit marks, release and then press, make 8 bytes.
    EXPECT_EQ(nine.marksBytes, 8u);
    EXPECT_THAT(nine.marks, ElementsAre(100u, 200u));
    EXPECT_THAT(askCursor(0xFFFFFFFF).map, ElementsAre(7));
    // Cursors of the default tablet: a session's cursors take their place and are not added to
    // them.
    for (const uint32_t gone : {1u, 2u}) {
        EXPECT_EQ(askCursor(gone).npButtonBytes, 0u)
            << "cursor " << gone << " is not the session's";
    }
    EXPECT_EQ(askAxis(0), (std::pair{true, std::pair{-50, 950}}));
    EXPECT_FALSE(askAxis(3).first) << "the session's tablet is device 0 alone";
    EXPECT_EQ(simQueuedPackets(), 0) << "packets queued for the tablet before are gone";

    ASSERT_NE(openDirectly(), nullptr);
    SimPacket packet{};
    // No clock step is needed, because a packet at time 0 is due as soon as the context opens.
    ASSERT_EQ(WTPacketsGet(kSimDefaultHandle, 1, &packet), 1);
    // After the time, the fields of a packet line come in the order of SimPacket. Comparing the
    // whole structure also holds the last field, which no session line can give, to 0.
    const SimPacket expected{9, 4, -10, -20, -30, 150, -900, 450, 0};
    EXPECT_EQ(std::memcmp(&packet, &expected, sizeof packet), 0);
}

TEST_F(SimSession, PacketsJoinTheQueueAsTheClockPassesTheirTimesAndNotBefore) {
    ASSERT_EQ(loadError(write("timeline.session", kTimeline)), "");
    ASSERT_NE(openDirectly(), nullptr);
    struct Step {
        uint32_t advance;
        std::vector<int32_t> arrived;
    };
    // The steps add up to 0, 6, 7, 14, 15, 999, 1000 and 101000 ms. For the packets at 7, 15 and
    // 1000 the clock stops one millisecond short, where nothing may come, and then on the time
    // itself. The last step shows that the session does not start over.
    const Step steps[] = {
        {0, {1}}, {6, {}}, {1, {2, 3}}, {7, {}}, {1, {4}}, {984, {}}, {1, {5}}, {100000, {}},
    };
    uint32_t now = 0;
    for (const Step& step : steps) {
        simAdvanceClock(step.advance);
        now += step.advance;
        SCOPED_TRACE("at " + std::to_string(now) + " ms");
        EXPECT_THAT(takeQueued(), ElementsAreArray(step.arrived));
    }
}

// Session time is counted from an open, not from the load. The clock stands at 1000 ms when the
// first open succeeds, so a session timed from the load would deliver all five packets at once
// instead of the first alone.
TEST_F(SimSession, TheClockStartsAtTheFirstOpenThatSucceedsAfterLoading) {
    const std::string path = write("timeline.session", kTimeline);
    ASSERT_EQ(loadError(path), "");
    simAdvanceClock(500);
    EXPECT_EQ(simQueuedPackets(), 0) << "no context opened yet";

    // A null handle makes the driver refuse the next open, as openDirectly's result confirms.
    simSetOpenHandle(nullptr);
    EXPECT_EQ(openDirectly(), nullptr);
    simAdvanceClock(500);
    EXPECT_EQ(simQueuedPackets(), 0) << "a refused open starts nothing";

    simSetOpenHandle(kSimDefaultHandle);
    ASSERT_NE(openDirectly(), nullptr);
    EXPECT_THAT(takeQueued(), ElementsAre(1)) << "time 0 is now, not 1000 ms ago";
    simAdvanceClock(7);
    EXPECT_THAT(takeQueued(), ElementsAre(2, 3));

    // Closing and opening again goes on with the same session time.
    WTClose(kSimDefaultHandle);
    // The context was closed by hand, so it is taken off TearDown's list; the open that follows
    // puts the handle back.
    opened_.clear();
    ASSERT_NE(openDirectly(), nullptr);
    // Session time was 7 ms when the context closed, and 7 + 8 = 15 brings the fourth packet. Had
    // the new open started the session again, the first packet would come instead.
    simAdvanceClock(8);
    EXPECT_THAT(takeQueued(), ElementsAre(4));

    // Loading again, with a context still open, waits for the next open.
    ASSERT_EQ(loadError(path), "");
    // Far enough to pass the time of every packet, so an empty queue shows that the newly loaded
    // session is still waiting.
    simAdvanceClock(2000);
    EXPECT_THAT(takeQueued(), IsEmpty());
    ASSERT_NE(openDirectly(), nullptr);
    // One packet, not five: the 2000 ms that passed before this open do not count.
    EXPECT_THAT(takeQueued(), ElementsAre(1));
}

// The session differs from the default tablet in its cursor, marks and axis, so whatever survives
// the reset shows up in one of the checks at the end.
TEST_F(SimSession, ResetDropsTheSessionAndItsTablet) {
    ASSERT_EQ(loadError(write("timeline.session",
                              "scribix-session 1\naxis pressure 0 99\n"
                              "cursor 9 button 0 map 0 marks 1 2\n"
                              "packet 0 9 0 1 0 0 0 0 0\npacket 10 9 0 2 0 0 0 0 0\n")),
              "");
    // Opening starts the session, so the reset has to stop one that is playing and not merely
    // forget a file.
    ASSERT_NE(openDirectly(), nullptr);
    simReset();
    opened_.clear();
    simUseManualClock(true);
    ASSERT_NE(openDirectly(), nullptr);
    // Well past the packet at 10 ms, which would arrive here if the session were still playing.
    simAdvanceClock(100);
    EXPECT_EQ(simQueuedPackets(), 0);
    EXPECT_EQ(askCursor(9).npButtonBytes, 0u);
    EXPECT_THAT(askCursor(1).marks, ElementsAre(20u, 30u));
    EXPECT_EQ(askAxis(0), (std::pair{true, std::pair{0, 1023}}));
}

// A session whose fault comes only on its last line, after lines that would have changed
// the tablet had they been applied one by one.
const std::string kFaultAtTheEnd =
    "scribix-session 1\n"
    "axis pressure 0 4095\n"
    "cursor 1 button 3 map 3 2 1 0 marks 500 600\n"
    "cursor 7 button 0 map 0 marks 0 1\n"
    "packet 0 1 0 99 0 0 0 0 0\n"
    "packet 1 7 0 98 0 0 oops 0 0\n";

// The faulty file has valid axis, cursor and packet lines before its last one. Whatever a load
// applied before it had read the whole file would show here as marks 500 and 600, a cursor 7 or an
// axis up to 4095.
TEST_F(SimSession, AFailedLoadLeavesTheDefaultTabletAndItsQueue) {
    const SimPacket byHand{1, 0, 42, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(simQueuePackets(&byHand, 1));
    const std::string path = write("bad.session", kFaultAtTheEnd);
    EXPECT_EQ(loadError(path), path + ":6: pressure: \"oops\" is not a number");

    EXPECT_EQ(askCursor(1).npButton, 0);
    EXPECT_THAT(askCursor(1).marks, ElementsAre(20u, 30u));
    EXPECT_EQ(askCursor(7).npButtonBytes, 0u);
    EXPECT_EQ(askAxis(0), (std::pair{true, std::pair{0, 1023}}));
    ASSERT_NE(openDirectly(), nullptr);
    // Past both packet times of the rejected file, 0 and 1 ms. Packets with x 99 or 98 would join
    // the 42 if any part of that session had been taken.
    simAdvanceClock(10);
    EXPECT_THAT(takeQueued(), ElementsAre(42)) << "no session was started";
}

// Runs the same checks after a file with a fault in its text and after a file that cannot be
// opened, since the two loads fail at different points.
TEST_F(SimSession, AFailedLoadLeavesTheSessionPlayingWhereItWas) {
    const std::string session = write("session.session",
                                      "scribix-session 1\naxis pressure -50 950\n"
                                      "cursor 1 button 2 map 0 1 5 marks 100 200\n" +
                                          kTimelinePackets);
    const std::string bad = write("bad.session", kFaultAtTheEnd);
    const std::string missing = (folder_ / "missing.session").string();
    for (const std::string& failing : {bad, missing}) {
        SCOPED_TRACE(failing);
        // Each round needs a fresh start, because the round before has moved the clock and emptied
        // the queue.
        resetDriver();
        ASSERT_EQ(loadError(session), "");
        ASSERT_NE(openDirectly(), nullptr);
        simAdvanceClock(7);
        SimPacket first{};
        // At 7 ms three packets are due. Taking one leaves 2 and 3 waiting, so the failed load
        // meets a queue with something in it to lose.
        ASSERT_EQ(WTPacketsGet(kSimDefaultHandle, 1, &first), 1);
        ASSERT_EQ(first.pkX, 1);

        EXPECT_THAT(loadError(failing), StartsWith(failing + ":"));

        const CursorAnswer cursor = askCursor(1);
        EXPECT_EQ(cursor.npButton, 2);
        EXPECT_THAT(cursor.map, ElementsAre(0, 1, 5));
        EXPECT_THAT(cursor.marks, ElementsAre(100u, 200u));
        EXPECT_EQ(askCursor(7).npButtonBytes, 0u);
        EXPECT_EQ(askAxis(0), (std::pair{true, std::pair{-50, 950}}));
        EXPECT_THAT(takeQueued(), ElementsAre(2, 3)) << "the queue as it was";
        // 7 + 8 = 15 ms, the time of the fourth packet; a clock restarted by the failed load would
        // stand at 8 and deliver nothing new.
        simAdvanceClock(8);
        EXPECT_THAT(takeQueued(), ElementsAre(4)) << "the clock as it was";
    }
}

TEST_F(SimSession, AFullQueueDropsItsOldestPacketForEachNewOne) {
    // One packet a millisecond, ten more than the queue holds; packet n has x == n.
    const int32_t count = kSimQueueLimit + 10;
    std::string text = kHead;
    for (int32_t n = 1; n <= count; ++n) {
        text += "packet " + std::to_string(n - 1) + " 1 0 " + std::to_string(n) + " 0 0 0 0 0\n";
    }
    ASSERT_EQ(loadError(write("long.session", text)), "");
    ASSERT_NE(openDirectly(), nullptr);
    // Packet n is due at n - 1 ms, so this single step makes the whole session due with no read in
    // between, and the queue has to overflow by ten.
    simAdvanceClock(static_cast<uint32_t>(count));
    const std::vector<int32_t> queued = takeQueued();
    ASSERT_EQ(queued.size(), static_cast<std::size_t>(kSimQueueLimit));
    // Packets 1 to 10 were pushed out, which leaves 11 up to the last: exactly as many as the
    // queue holds.
    EXPECT_EQ(queued.front(), 11);
    EXPECT_EQ(queued.back(), count);
}

TEST_F(SimSession, PacketsQueuedByHandLineUpBehindTheSessionsDuePackets) {
    ASSERT_EQ(loadError(write("timeline.session", kTimeline)), "");
    ASSERT_NE(openDirectly(), nullptr);
    simAdvanceClock(7);
    const SimPacket byHand{1, 0, 42, 0, 0, 0, 0, 0, 0};
    // At 7 ms the first three packets have come and the fourth is due at 15, so the packet queued
    // now belongs between them. Nothing is read until the end, which leaves the order to the queue
    // alone.
    ASSERT_TRUE(simQueuePackets(&byHand, 1));
    simAdvanceClock(8);
    EXPECT_THAT(takeQueued(), ElementsAre(1, 2, 3, 42, 4));
}

TEST_F(SimSession, EitherClockAdvancesAndSwitchingKeepsTheSessionTime) {
    ASSERT_EQ(loadError(write("timeline.session",
                              kHead + "packet 0 1 0 1 0 0 0 0 0\npacket 7 1 0 2 0 0 0 0 0\n"
                                      "packet 8 1 0 3 0 0 0 0 0\n"
                                      "packet 600000 1 0 4 0 0 0 0 0\n")),
              "");
    ASSERT_NE(openDirectly(), nullptr);
    simAdvanceClock(7);
    EXPECT_THAT(takeQueued(), ElementsAre(1, 2));
    // The steady clock may move a little while it runs, never ten minutes.
    simUseManualClock(false);
    simUseManualClock(true);
    // Session time is at least 8 ms after this step, however little the steady clock moved, so the
    // third packet is due. The fourth, at 600000 ms, is too far off to be reached by that
    // movement.
    simAdvanceClock(1);
    EXPECT_THAT(takeQueued(), ElementsAre(3)) << "no jump back to an earlier time";
    simUseManualClock(false);
    // A manual step also counts while the steady clock runs: from at least 8 ms this passes
    // 600000.
    simAdvanceClock(600000);
    EXPECT_THAT(takeQueued(), ElementsAre(4));
}

// Paced by reads, the clock does not matter: each read that finds the queue empty lets
// the next packet come (those that share a time come together), so a reader that polls
// however late gets each packet, and the library's reader gets one new packet a call.
TEST_F(SimSession, PacedByReadsEachEmptyReadLetsTheNextPacketComeWhateverTheClock) {
    ASSERT_EQ(loadError(write("timeline.session", kTimeline)), "");
    // Set after the load and before any context is open; from here an empty read, not the time,
    // brings the next packet.
    simPaceSessionByReads(true);
    EXPECT_THAT(takeQueued(), ElementsAre()) << "nothing before a context opens";
    ASSERT_NE(openDirectly(), nullptr);
    simAdvanceClock(100000);   // the clock has passed every packet: no matter
    // This read finds nothing, but it lets the first packet come for the read after it.
    EXPECT_THAT(takeQueued(), ElementsAre());
    EXPECT_THAT(takeQueued(), ElementsAre(1));
    const SimPacket byHand{1, 0, 42, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(simQueuePackets(&byHand, 1));
    EXPECT_THAT(takeQueued(), ElementsAre(42)) << "a packet queued by hand waits for no read";
    // The read before found the 42, so it let nothing further come. This one is the empty read
    // that releases packets 2 and 3.
    EXPECT_THAT(takeQueued(), ElementsAre());
    EXPECT_THAT(takeQueued(), ElementsAre(2, 3)) << "packets that share a time come together";

    // The library opens a context of its own while the direct one is still open. The session goes
    // on from where it was, so the next packet is the fourth and not the first again.
    ASSERT_TRUE(openContext());
    PacketRecord record{};
    std::vector<int32_t> read;
    // Five calls for the two packets that are left, so calls that report nothing have room too.
    // The test fixes which packets come and in what order, not which call gets them.
    for (int call = 0; call < 5; ++call) {
        if (readNewest(record) == 1) {
            read.push_back(record.elements[0]);
        }
    }
    EXPECT_THAT(read, ElementsAre(4, 5)) << "one new packet a read, until the session ends";

    // The reset also ends pacing by reads: the packet at time 0 then comes on the first read, with
    // no empty read before it.
    resetDriver();
    ASSERT_EQ(loadError(write("timeline.session", kTimeline)), "");
    ASSERT_NE(openDirectly(), nullptr);
    EXPECT_THAT(takeQueued(), ElementsAre(1)) << "reset returns to the clock";
    EXPECT_THAT(takeQueued(), ElementsAre()) << "the clock has not reached 7 ms";
}

// The library reading a session: pressure calibrated from the session's cursors and axis.
TEST_F(SimSession, ASessionDrivesTheLibrarysReader) {
    ASSERT_EQ(loadError(write("calibrated.session",
                              "scribix-session 1\n"
                              "axis pressure 10 510\n"
                              "cursor 4 button 1 map 0 2 marks 50 100   # button 1 is logical 2\n"
                              "cursor 5 button 0 map 0 marks 0 0\n"
                              "packet 0 4 4 100 200 3 80 1800 600\n"
                              "packet 10 4 0 110 210 0 300 1810 610\n"
                              "packet 20 5 1 120 220 0 300 1820 620\n"
                              "packet 20 5 0 130 230 0 40 1830 630\n")),
              "");
    simSetQueueSize(500);
    ASSERT_TRUE(openContext());
    struct Step {
        uint32_t advance;
        int32_t result;
        std::vector<int32_t> elements;   // x y z pressure span azimuth altitude cursor
    };
    // Cursor 4's button 1 maps to logical button 2, so buttons 4 (bit 2) means down: pressure is
    // 80 - 100 = -20 above the press mark and the span 510 - 100 = 410. Up, both count from the
    // axis minimum 10: 300 - 10 = 290 and 510 - 10 = 500. At 20 ms two packets come together and
    // the second is reported, with 40 - 10 = 30.
    const Step steps[] = {
        {0, 1, {100, 200, 3, -20, 410, 1800, 600, 4}},   // down, under the press mark
        {9, 0, {}},
        {1, 1, {110, 210, 0, 290, 500, 1810, 610, 4}},   // up: above the axis minimum
        {10, 1, {130, 230, 0, 30, 500, 1830, 630, 5}},   // the newest of two, another cursor
    };
    uint32_t now = 0;
    for (const Step& step : steps) {
        simAdvanceClock(step.advance);
        now += step.advance;
        SCOPED_TRACE("at " + std::to_string(now) + " ms");
        PacketRecord record{};
        ASSERT_EQ(readNewest(record), step.result);
        // A result of 0 means no new packet, so the record is compared only after a 1.
        if (step.result == 1) {
            EXPECT_THAT(record.elements, ElementsAreArray(step.elements));
        }
    }
}

// A packet line of a committed sample, read the plain way.
struct SamplePacket {
    // Milliseconds from the start of the session, as on the packet line.
    uint32_t time;
    std::vector<int32_t> fields;   // cursor buttons x y z pressure azimuth altitude
};

// Reads the sample with plain stream extraction and none of the session loader, so the expected
// values do not depend on the code under test. Axis, cursor, comment and blank lines are passed
// over because their first word is not "packet".
std::vector<SamplePacket> samplePackets(const std::filesystem::path& file) {
    std::vector<SamplePacket> packets;
    std::ifstream in{file};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words{line};
        std::string keyword;
        SamplePacket packet{};
        if (words >> keyword && keyword == "packet" && words >> packet.time) {
            // Extraction stops at the first word that is not a number, such as a trailing comment.
            // Values are read as 64 bits because cursor, buttons and pressure may go up to
            // 4294967295, which would fail to read as a 32-bit signed number.
            for (int64_t value; words >> value;) {
                packet.fields.push_back(static_cast<int32_t>(value));
            }
            packets.push_back(packet);
        }
    }
    return packets;
}

// What readNewest reports for a packet of the default tablet's cursors (tip button 0,
// press mark 30, axis 0..1023).
std::vector<int32_t> reportedForSample(const std::vector<int32_t>& f) {
    // Bit 0 of the buttons field is the tip, since f holds the cursor first and the buttons
    // second.
    const bool down = (f[1] & 1) != 0;
    // Down, pressure counts from the press mark and the span is 1023 - 30 = 993, so a raw 25 is
    // reported as -5; up, both count from 0. The cursor, first on the packet line, is last in the
    // record.
    return {f[2], f[3], f[4], down ? f[5] - 30 : f[5], down ? 993 : 1023, f[6], f[7], f[0]};
}

std::vector<std::filesystem::path> committedSessions() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator{SCRIBIX_SESSIONS_DIR}) {
        if (entry.path().extension() == ".session") {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes the samples play in the same order on each
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

// Plays a sample through the library, reading at each packet's time and one millisecond
// before it; `records` gets what each read at a packet's time reported.
void playThroughReader(const std::vector<SamplePacket>& packets,
                       std::vector<std::vector<int32_t>>& records) {
    // A failed ASSERT returns from this function alone. The caller goes on with the records
    // gathered so far, and its own comparison then runs on an incomplete list.
    ASSERT_TRUE(openContext());
    uint32_t now = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const uint32_t time = packets[i].time;
        if (i + 1 < packets.size() && packets[i + 1].time == time) {
            continue;   // only the newest at each time is reported
        }
        PacketRecord record{};
        // Skipped when the millisecond before the packet is now itself. It also keeps the unsigned
        // subtraction below from wrapping for a packet at time 0. With now 7 and time 15 the clock
        // goes to 14, where the read must find nothing, and then to 15.
        if (time > now + 1) {
            simAdvanceClock(time - 1 - now);
            ASSERT_EQ(readNewest(record), 0) << "nothing before " << time << " ms";
            now = time - 1;
        }
        // May be a step of 0, for a first packet at time 0, which is due once the context is open.
        simAdvanceClock(time - now);
        now = time;
        ASSERT_EQ(readNewest(record), 1) << "at " << time << " ms";
        // Copied out of the record, which is a new one for each packet time.
        records.emplace_back(std::begin(record.elements), std::end(record.elements));
    }
    // One more minute, to catch a session that repeats or a packet that is reported twice.
    simAdvanceClock(60000);
    PacketRecord after{};
    EXPECT_EQ(readNewest(after), 0) << "nothing after the last packet";
    closeContext();
}

TEST_F(SimSession, EveryCommittedSessionLoadsAndPlaysThroughTheReader) {
    const std::vector<std::filesystem::path> files = committedSessions();
    // With no files the loop would not run and the test would pass without having checked
    // anything.
    ASSERT_THAT(files, Not(IsEmpty()));
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.string());
        // The samples share one test, so each needs the fresh library and driver that SetUp gives
        // the first, in the same order.
        resetLibraryState();
        resetDriver();
        ASSERT_EQ(loadError(file.string()), "");
        const std::vector<SamplePacket> packets = samplePackets(file);
        // A sample without packet lines would compare two empty lists and pass.
        ASSERT_THAT(packets, Not(IsEmpty()));
        std::vector<std::vector<int32_t>> records;
        playThroughReader(packets, records);
        std::vector<std::vector<int32_t>> expected;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            // Keeps the last packet of each group that shares a time, matching what
            // playThroughReader records: times 0, 7, 7 and 15 give the first, third and fourth
            // packets.
            if (i + 1 == packets.size() || packets[i + 1].time != packets[i].time) {
                expected.push_back(reportedForSample(packets[i].fields));
            }
        }
        EXPECT_EQ(records, expected);
    }
}

// What one committed sample is meant to show, in terms of the records the library reports.
// Changing a sample file may mean changing its row in the test below.
struct SamplePurpose {
    const char* file;
    uint32_t cursor;       // the one cursor every packet comes from
    int strokes;           // times the tip (or eraser) goes down
    bool underPressMark;   // whether negative pressure is reported
};

// Checks that the samples still contain the behaviour they are named for; the test above would
// accept any valid session in their place.
TEST_F(SimSession, EachSampleShowsWhatItIsFor) {
    const SamplePurpose samples[] = {
        {"signature.session", 1, 5, false},
        {"eraser-pass.session", 2, 1, false},
        {"light-touch.session", 1, 2, true},
    };
    for (const SamplePurpose& sample : samples) {
        SCOPED_TRACE(sample.file);
        resetLibraryState();
        resetDriver();
        const std::filesystem::path file =
            std::filesystem::path{SCRIBIX_SESSIONS_DIR} / sample.file;
        ASSERT_EQ(loadError(file.string()), "");
        std::vector<std::vector<int32_t>> records;
        playThroughReader(samplePackets(file), records);
        int strokes = 0;
        bool wasDown = false;
        int negative = 0;
        for (const std::vector<int32_t>& record : records) {
            EXPECT_EQ(record[packetCursor], static_cast<int32_t>(sample.cursor));
            // The span tells whether the tip is down: 1023 - 30 = 993 counts from the press mark,
            // while a raised pen reports 1023. This holds for samples that declare the default
            // axis and marks.
            const bool down = record[packetPressureSpan] == 993;
            // Counts the changes from up to down, not the packets: up, down, down, up, down makes
            // two strokes. wasDown starts false, so a sample that begins with the tip down counts
            // that stroke too.
            strokes += down && !wasDown ? 1 : 0;
            wasDown = down;
            // Pressure is negative while the tip is down but still below the press mark, as with a
            // raw 25 against a mark of 30.
            negative += record[packetPressure] < 0 ? 1 : 0;
        }
        EXPECT_EQ(strokes, sample.strokes);
        if (sample.underPressMark) {
            EXPECT_GT(negative, 50) << "most of a stroke glides under the press mark";
        } else {
            // One such record is allowed over the whole sample, not one for each stroke.
            EXPECT_LE(negative, 1) << "at most a packet on the way up";
        }
    }
}

}  // namespace
