// The virtual pen's two halves on their own. The evdev answers are linked into this
// program, so its ioctl calls on the pen's FIFO get them as the X server's do; the pen
// program runs as it does for the X server, and the test reads what it wrote.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pen_tablet_units.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

bool bitSet(const unsigned char* bits, unsigned bit) {
    return (bits[bit / 8] >> (bit % 8)) & 1u;
}

// A FIFO named by VIRTUAL_PEN_DEVICE, held open for reading, as the X server holds it.
class PenDevice : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/virtual-pen-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/pen-device";
        ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
        setenv("VIRTUAL_PEN_DEVICE", path_.c_str(), 1);
        device_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(device_, 0);
    }

    void TearDown() override {
        close(device_);
        std::remove(path_.c_str());
        std::remove((folder_ + "/script").c_str());
        std::remove((folder_ + "/stderr").c_str());
        rmdir(folder_.c_str());
    }

    std::string folder_;
    std::string path_;
    int device_ = -1;
};

// --- the evdev answers -------------------------------------------------------------------

using EvdevAnswers = PenDevice;

struct BitCase {
    const char* what;
    int eventType;  // EVIOCGBIT of this type; -1: EVIOCGKEY, the keys held down
    std::vector<unsigned> set;
    std::vector<unsigned> clear;
};

TEST_F(EvdevAnswers, DescribeAPenTabletWithAStylusAndAnEraser) {
    const BitCase cases[] = {
        {"event types", 0, {EV_SYN, EV_KEY, EV_ABS}, {EV_REL, EV_MSC}},
        {"keys",
         EV_KEY,
         {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS},
         {BTN_LEFT, BTN_STYLUS2, BTN_TOOL_FINGER, BTN_TOOL_MOUSE}},
        {"axes",
         EV_ABS,
         {ABS_X, ABS_Y, ABS_PRESSURE, ABS_TILT_X, ABS_TILT_Y},
         {ABS_Z, ABS_DISTANCE, ABS_MISC, ABS_MT_POSITION_X}},
        {"relative axes", EV_REL, {}, {REL_X, REL_WHEEL}},
        {"keys held at the start (out of proximity)",
         -1,
         {},
         {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS}},
    };
    for (const BitCase& bitCase : cases) {
        SCOPED_TRACE(bitCase.what);
        unsigned char bits[KEY_MAX / 8 + 1];
        std::memset(bits, 0xA5, sizeof bits);
        const unsigned long request = bitCase.eventType < 0
                                          ? EVIOCGKEY(sizeof bits)
                                          : EVIOCGBIT(bitCase.eventType, sizeof bits);
        ASSERT_GE(ioctl(device_, request, bits), 0);
        for (unsigned bit : bitCase.set) {
            EXPECT_TRUE(bitSet(bits, bit)) << "bit " << bit;
        }
        for (unsigned bit : bitCase.clear) {
            EXPECT_FALSE(bitSet(bits, bit)) << "bit " << bit;
        }
    }

    unsigned char properties[4] = {};
    ASSERT_GE(ioctl(device_, EVIOCGPROP(sizeof properties), properties), 0);
    EXPECT_TRUE(bitSet(properties, INPUT_PROP_POINTER));
    EXPECT_FALSE(bitSet(properties, INPUT_PROP_DIRECT));  // not a screen to draw on
}

TEST_F(EvdevAnswers, GiveTheAxisRangesOfThePensUnits) {
    struct AxisCase {
        unsigned code;
        int32_t minimum;
        int32_t maximum;
    };
    const AxisCase cases[] = {
        {ABS_X, 0, pen_tablet::kMaxX},
        {ABS_Y, 0, pen_tablet::kMaxY},
        {ABS_PRESSURE, 0, pen_tablet::kMaxPressure},
        {ABS_TILT_X, pen_tablet::kMinTilt, pen_tablet::kMaxTilt},
        {ABS_TILT_Y, pen_tablet::kMinTilt, pen_tablet::kMaxTilt},
    };
    for (const AxisCase& axis : cases) {
        SCOPED_TRACE(axis.code);
        input_absinfo info{};
        ASSERT_EQ(ioctl(device_, EVIOCGABS(axis.code), &info), 0);
        EXPECT_EQ(info.minimum, axis.minimum);
        EXPECT_EQ(info.maximum, axis.maximum);
    }
    // As the kernel answers for an axis the device does not have.
    input_absinfo info{};
    errno = 0;
    EXPECT_EQ(ioctl(device_, EVIOCGABS(ABS_DISTANCE), &info), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(EvdevAnswers, CutVariableLengthAnswersToTheCallersBuffer) {
    char name[256];
    const int length = ioctl(device_, EVIOCGNAME(sizeof name), name);
    ASSERT_GT(length, 1);
    EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(name) + 1);

    char shortName[5] = {'#', '#', '#', '#', '#'};
    EXPECT_EQ(ioctl(device_, EVIOCGNAME(4), shortName), 4);
    EXPECT_EQ(std::string(shortName, 4), std::string(name, 4));
    EXPECT_EQ(shortName[4], '#');  // nothing past the size in the request

    // Bit sets shorter than the answer are cut, longer ones zero-filled.
    unsigned char keys[KEY_MAX / 8 + 1];
    std::memset(keys, 0xFF, sizeof keys);
    const int keyBytes = ioctl(device_, EVIOCGBIT(EV_KEY, sizeof keys), keys);
    ASSERT_GT(keyBytes, 0);
    EXPECT_EQ(keys[keyBytes], 0);
    EXPECT_EQ(keys[sizeof keys - 1], 0);
}

TEST_F(EvdevAnswers, LeaveOtherDescriptorsAndRequestsToTheRealIoctl) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int version = 0;
    errno = 0;
    EXPECT_EQ(ioctl(pipeEnds[0], EVIOCGVERSION, &version), -1);  // a pipe is no event device
    EXPECT_EQ(errno, ENOTTY);
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    // A request that is not an evdev one, on the pen's FIFO itself: the kernel answers.
    const int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "abc", 3), 3);
    int waiting = 0;
    EXPECT_EQ(ioctl(device_, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 3);
    close(writer);
}

// --- the pen program ---------------------------------------------------------------------

// One frame as the pen wrote it: its events up to EV_SYN, by type and code.
using Frame = std::map<std::pair<int, int>, int>;

std::pair<int, int> key(int code) {
    return {EV_KEY, code};
}
std::pair<int, int> axis(int code) {
    return {EV_ABS, code};
}

struct PenRun {
    int status = -1;
    std::vector<std::string> output;  // stdout, by line
    std::string errors;               // stderr
};

class VirtualPen : public PenDevice {
protected:
    // Runs the pen on `script`, without pauses between frames.
    PenRun play(const std::string& script) {
        const std::string scriptPath = folder_ + "/script";
        const std::string errorPath = folder_ + "/stderr";
        std::ofstream(scriptPath) << "frame-ms 0\n" << script;
        const std::string command = std::string("'") + VIRTUAL_PEN_PROGRAM + "' --device '" +
                                    path_ + "' --script '" + scriptPath + "' 2>'" + errorPath + "'";
        PenRun run;
        FILE* output = popen(command.c_str(), "r");
        char line[256];
        while (output != nullptr && std::fgets(line, sizeof line, output) != nullptr) {
            run.output.emplace_back(line, std::strcspn(line, "\n"));
            onOutput(run.output.back());
        }
        const int status = output != nullptr ? pclose(output) : -1;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream errors(errorPath);
        run.errors.assign(std::istreambuf_iterator<char>(errors), {});
        return run;
    }

    virtual void onOutput(const std::string&) {}

    // The frames waiting in the FIFO; every event is followed by an EV_SYN in the end.
    std::vector<Frame> frames() {
        std::vector<Frame> found;
        Frame frame;
        input_event event{};
        while (read(device_, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
            if (event.type == EV_SYN && event.code == SYN_REPORT) {
                EXPECT_FALSE(frame.empty()) << "an empty frame";
                found.push_back(frame);
                frame.clear();
            } else {
                frame[{event.type, event.code}] = event.value;
            }
        }
        EXPECT_TRUE(frame.empty()) << "events after the last EV_SYN";
        return found;
    }
};

TEST_F(VirtualPen, EntersWithItsWholeStateAndMovesInEqualFramesToTheTarget) {
    const PenRun run = play("tool pen\nmove 1000 3000 2\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    const int startX = pen_tablet::kMaxX / 2;
    const int startY = pen_tablet::kMaxY / 2;
    EXPECT_THAT(frames(), ElementsAre(Frame{{key(BTN_TOOL_PEN), 1},
                                            {axis(ABS_X), startX},
                                            {axis(ABS_Y), startY},
                                            {axis(ABS_PRESSURE), 0},
                                            {axis(ABS_TILT_X), 0},
                                            {axis(ABS_TILT_Y), 0}},
                                      Frame{{axis(ABS_X), (startX + 1000) / 2},
                                            {axis(ABS_Y), (startY + 3000) / 2}},
                                      Frame{{axis(ABS_X), 1000}, {axis(ABS_Y), 3000}},
                                      Frame{{key(BTN_TOOL_PEN), 0}}));  // the end of input leaves
}

TEST_F(VirtualPen, ReleasesEverythingWhenItLeavesAtTheEndOfItsInput) {
    const PenRun run = play("tool eraser\ntouch down\npressure 300 3\nbarrel down\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_THAT(frames(), ElementsAre(Frame{{key(BTN_TOOL_RUBBER), 1},
                                            {axis(ABS_X), pen_tablet::kMaxX / 2},
                                            {axis(ABS_Y), pen_tablet::kMaxY / 2},
                                            {axis(ABS_PRESSURE), 0},
                                            {axis(ABS_TILT_X), 0},
                                            {axis(ABS_TILT_Y), 0}},
                                      Frame{{key(BTN_TOUCH), 1}}, Frame{{axis(ABS_PRESSURE), 100}},
                                      Frame{{axis(ABS_PRESSURE), 200}},
                                      Frame{{axis(ABS_PRESSURE), 300}}, Frame{{key(BTN_STYLUS), 1}},
                                      Frame{{axis(ABS_PRESSURE), 0},
                                            {key(BTN_TOUCH), 0},
                                            {key(BTN_STYLUS), 0},
                                            {key(BTN_TOOL_RUBBER), 0}}));
}

TEST_F(VirtualPen, TakesOneToolOutOfProximityBeforeTheOtherComesIn) {
    const PenRun run = play("tool pen\ntilt 10 -5\ntool eraser\nleave\n");
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<Frame> written = frames();
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[2], (Frame{{key(BTN_TOOL_PEN), 0}}));
    EXPECT_EQ(written[3].at(key(BTN_TOOL_RUBBER)), 1);
    EXPECT_EQ(written[3].at(axis(ABS_TILT_X)), 10);  // the state carries over to the eraser
    EXPECT_EQ(written[4], (Frame{{key(BTN_TOOL_RUBBER), 0}}));
}

// 400 Hz is 2.5 ms a frame: frame-us paces frames that are no whole number of milliseconds
// apart. Only the least time it must take is checked, never the most.
TEST_F(VirtualPen, PacesItsFramesInMicroseconds) {
    const auto started = std::chrono::steady_clock::now();
    const PenRun run = play("frame-us 2500\ntool pen\nmove 0 0 40\n");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(frames().size(), 42u);  // entering, 40 steps, leaving
    EXPECT_GE(took, std::chrono::microseconds(41 * 2500));
}

// "played" is printed once everything before it is in the FIFO: a caller that reads it can
// rely on those events having been sent.
class PlayedMarks : public VirtualPen {
protected:
    void onOutput(const std::string& line) override {
        if (line == "played entered") {
            framesAtMark = frames();
        }
    }
    std::vector<Frame> framesAtMark;
};

TEST_F(PlayedMarks, ComeAfterTheEventsBeforeThem) {
    const PenRun run =
        play("tool pen\nmove 100 100\nplayed entered\nhold 50\nmove 200 200\nplayed  moved on \n");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_THAT(run.output, ElementsAre("played entered", "played moved on"));
    ASSERT_GE(framesAtMark.size(), 2u);
    EXPECT_EQ(framesAtMark[1], (Frame{{axis(ABS_X), 100}, {axis(ABS_Y), 100}}));
}

TEST_F(VirtualPen, RefusesABadCommandNamingItsLine) {
    struct BadScript {
        const char* script;
        const char* complaint;
    };
    const BadScript cases[] = {
        {"move 1 2\n", "script:2: move: no tool in proximity"},
        {"tool pen\nmove 24001 0\n", "script:3: move: X must be a whole number from 0 to 24000"},
        {"tool pen\npressure -1\n", "pressure: P must be a whole number from 0 to 65535"},
        {"tool pen\ntilt 0 64\n", "tilt: TY must be a whole number from -64 to 63"},
        {"tool pencil\n", "tool: expected pen or eraser, not \"pencil\""},
        {"tool pen\ntouch sideways\n", "touch: expected down or up, not \"sideways\""},
        {"tool pen\nmove 1 2 3 4\n", "move: unexpected \"4\""},
        {"jump 3\n", "jump: unknown command"},
        {"played \n", "played: expected LABEL"},
        {"frame-us -1\n", "frame-us: US must be a whole number from 0 to 10000000"},
    };
    for (const BadScript& bad : cases) {
        SCOPED_TRACE(bad.script);
        const PenRun run = play(bad.script);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.errors, HasSubstr(bad.complaint));
        // A tool that came in leaves again: the X server is left with no pen hovering.
        const std::vector<Frame> written = frames();
        if (!written.empty()) {
            EXPECT_EQ(written.back(), (Frame{{key(BTN_TOOL_PEN), 0}}));
        }
    }
}

}  // namespace
