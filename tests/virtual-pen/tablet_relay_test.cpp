// What our compositor tells a Wayland client about the virtual pen: evdev frames, as the
// pen program writes them, go through the relay over a hand-made stack of X windows, and
// the tests read the tablet-v2 events that come out.
#include "tablet_relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pen_tablet_units.h"
#include "x_window_stack.h"

using tablet_relay::toOutputFixed;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using x_window_stack::Window;
using x_window_stack::WindowStack;

namespace {

constexpr tablet_relay::Output kOutput{1024, 768};
// On a 1024 × 768 output 1500 tablet units are 64 pixels, in x and in y: positions in
// the tests below are multiples of 16 pixels, which are whole numbers of units.
constexpr int32_t unitsOf(int32_t pixels) {
    return pixels * 1500 / 64;
}

TEST(OutputMapping, PutsTheWholeTabletOnTheWholeOutput) {
    struct Case {
        int32_t units;
        int32_t maximum;
        int32_t pixels;
        int32_t fixed;
    };
    const Case cases[] = {
        {0, pen_tablet::kMaxX, 1024, 0},
        {12000, pen_tablet::kMaxX, 1024, 512 * 256},                   // the middle
        {unitsOf(320), pen_tablet::kMaxX, 1024, 320 * 256},            // whole pixels stay whole
        {unitsOf(320), pen_tablet::kMaxY, 768, 320 * 256},             // the same scale in y
        {1, pen_tablet::kMaxX, 1024, 11},                              // 10.92/256: to the nearest
        {pen_tablet::kMaxX, pen_tablet::kMaxX, 1024, 1024 * 256 - 1},  // the far edge: on it
        {pen_tablet::kMaxY, pen_tablet::kMaxY, 768, 768 * 256 - 1},
        {12000, pen_tablet::kMaxX, 1920, 960 * 256},  // another output's size
    };
    for (const Case& mapping : cases) {
        EXPECT_EQ(toOutputFixed(mapping.units, mapping.maximum, mapping.pixels), mapping.fixed)
            << mapping.units << " of " << mapping.maximum << " on " << mapping.pixels;
    }
}

// One evdev event, as the pen writes it.
struct Event {
    uint16_t type;
    uint16_t code;
    int32_t value;
};

Event toolIn(uint16_t tool) {
    return {EV_KEY, tool, 1};
}
Event toolOut(uint16_t tool) {
    return {EV_KEY, tool, 0};
}
Event key(uint16_t code, bool down) {
    return {EV_KEY, code, down ? 1 : 0};
}
Event axis(uint16_t code, int32_t value) {
    return {EV_ABS, code, value};
}

constexpr uint32_t kA = 0x200001;
constexpr uint32_t kB = 0x200002;

// Output 1024 × 768 with two windows: A at (320, 256), 256 × 192, and B on top of it at
// (448, 384), 256 × 192 with a border of 2.
struct Scene {
    Scene() {
        windows.add(Window{kA, 320, 256, 256, 192, 0, true, 30});
        windows.add(Window{kB, 448, 384, 256, 192, 2, true, 31});
    }

    // One frame: the events, then SYN_REPORT. Returns what the relay sent, described.
    std::vector<std::string> frame(const std::vector<Event>& events) {
        std::vector<tablet_relay::ToolEvent> sent;
        for (const Event& event : events) {
            input_event raw{};
            raw.type = event.type;
            raw.code = event.code;
            raw.value = event.value;
            relay.read(raw, sent);
            EXPECT_THAT(sent, IsEmpty()) << "an event before the end of the frame";
        }
        input_event syn{};
        syn.type = EV_SYN;
        syn.code = SYN_REPORT;
        relay.read(syn, sent);
        std::vector<std::string> described;
        for (const tablet_relay::ToolEvent& event : sent) {
            described.push_back(tablet_relay::describe(event));
        }
        return described;
    }

    // Entering proximity, as the pen does: the tool with its whole state.
    std::vector<std::string> enter(uint16_t tool, int32_t x, int32_t y) {
        return frame({toolIn(tool), axis(ABS_X, unitsOf(x)), axis(ABS_Y, unitsOf(y)),
                      axis(ABS_PRESSURE, 0), axis(ABS_TILT_X, 0), axis(ABS_TILT_Y, 0)});
    }
    std::vector<std::string> moveTo(int32_t x, int32_t y) {
        return frame({axis(ABS_X, unitsOf(x)), axis(ABS_Y, unitsOf(y))});
    }

    WindowStack windows;
    tablet_relay::PenRelay relay{kOutput, windows};
};

class Relay : public ::testing::Test, public Scene {};

TEST_F(Relay, EntersTheSurfaceUnderThePenWithItsWholeStateInSurfaceCoordinates) {
    EXPECT_THAT(frame({toolIn(BTN_TOOL_PEN), axis(ABS_X, unitsOf(384)), axis(ABS_Y, unitsOf(320)),
                       axis(ABS_PRESSURE, 0), axis(ABS_TILT_X, -20), axis(ABS_TILT_Y, 7)}),
                ElementsAre("pen proximity_in window 0x200001 surface 30", "pen motion 64 64",
                            "pen pressure 0", "pen tilt -20 7", "pen frame"));
    EXPECT_EQ(relay.focus(), 30u);
    // Only what changed, as the pen wrote it; pressure as it is.
    EXPECT_THAT(frame({axis(ABS_PRESSURE, 40000)}), ElementsAre("pen pressure 40000", "pen frame"));
    EXPECT_THAT(frame({axis(ABS_TILT_X, 63), axis(ABS_TILT_Y, -64)}),
                ElementsAre("pen tilt 63 -64", "pen frame"));
    EXPECT_THAT(frame({axis(ABS_X, unitsOf(384) + 1)}),
                ElementsAre("pen motion 64.04296875 64", "pen frame"));
    EXPECT_THAT(frame({}), IsEmpty());  // a frame that changes nothing tells nothing
    // The window's border is outside its surface: B's inside starts at (450, 386).
    EXPECT_THAT(
        moveTo(464, 400),
        ElementsAre("pen proximity_out", "pen frame", "pen proximity_in window 0x200002 surface 31",
                    "pen motion 14 14", "pen pressure 40000", "pen tilt 63 -64", "pen frame"));
}

TEST_F(Relay, TellsNothingWhileThePenIsOverNoWindow) {
    EXPECT_THAT(enter(BTN_TOOL_PEN, 100, 100), IsEmpty());
    EXPECT_THAT(frame({axis(ABS_PRESSURE, 500)}), IsEmpty());
    EXPECT_EQ(relay.focus(), 0u);
    EXPECT_THAT(moveTo(320, 256),
                ElementsAre("pen proximity_in window 0x200001 surface 30", "pen motion 0 0",
                            "pen pressure 500", "pen tilt 0 0", "pen frame"));
    // Its far edge is outside: the window is [320, 576) wide.
    EXPECT_THAT(moveTo(576, 300), ElementsAre("pen proximity_out", "pen frame"));
    EXPECT_THAT(moveTo(600, 300), IsEmpty());
    EXPECT_THAT(frame({toolOut(BTN_TOOL_PEN)}), IsEmpty());
}

TEST(RelayLeaving, LetsGoOfTipAndBarrelFirst) {
    struct Case {
        const char* what;
        std::vector<Event> leaving;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"out of proximity, as the pen leaves",
         {axis(ABS_PRESSURE, 0), key(BTN_TOUCH, false), key(BTN_STYLUS, false),
          toolOut(BTN_TOOL_PEN)},
         {"pen up", "pen button 331 released", "pen proximity_out", "pen frame"}},
        {"the eraser comes in in the same frame",
         {toolOut(BTN_TOOL_PEN), toolIn(BTN_TOOL_RUBBER)},
         {"pen up", "pen button 331 released", "pen proximity_out", "pen frame",
          "eraser proximity_in window 0x200001 surface 30", "eraser motion 64 64",
          "eraser pressure 900", "eraser tilt 0 0", "eraser button 331 pressed", "eraser down",
          "eraser frame"}},
    };
    for (const Case& leaving : cases) {
        SCOPED_TRACE(leaving.what);
        Scene scene;
        scene.enter(BTN_TOOL_PEN, 384, 320);
        EXPECT_THAT(scene.frame({key(BTN_STYLUS, true)}),
                    ElementsAre("pen button 331 pressed", "pen frame"));
        EXPECT_THAT(scene.frame({key(BTN_TOUCH, true)}), ElementsAre("pen down", "pen frame"));
        scene.frame({axis(ABS_PRESSURE, 900)});
        EXPECT_EQ(scene.frame(leaving.leaving), leaving.sent);
    }
}

TEST_F(Relay, KeepsTheSurfaceWhileTheTipIsDown) {
    enter(BTN_TOOL_PEN, 384, 320);
    EXPECT_THAT(frame({key(BTN_TOUCH, true)}), ElementsAre("pen down", "pen frame"));
    // Dragged off the window, over nothing and then over B: still A's, outside it.
    EXPECT_THAT(moveTo(192, 96), ElementsAre("pen motion -128 -160", "pen frame"));
    EXPECT_THAT(moveTo(464, 400), ElementsAre("pen motion 144 144", "pen frame"));
    // Up over B: up on A, and B has the pen, all at once.
    EXPECT_THAT(frame({key(BTN_TOUCH, false)}),
                ElementsAre("pen up", "pen proximity_out", "pen frame",
                            "pen proximity_in window 0x200002 surface 31", "pen motion 14 14",
                            "pen pressure 0", "pen tilt 0 0", "pen frame"));
}

TEST_F(Relay, GivesNoSurfaceThePenThatWentDownBesideEveryWindow) {
    enter(BTN_TOOL_PEN, 100, 100);
    EXPECT_THAT(frame({key(BTN_TOUCH, true), axis(ABS_PRESSURE, 700)}), IsEmpty());
    EXPECT_THAT(moveTo(384, 320), IsEmpty());
    EXPECT_THAT(frame({key(BTN_TOUCH, false)}),
                ElementsAre("pen proximity_in window 0x200001 surface 30", "pen motion 64 64",
                            "pen pressure 700", "pen tilt 0 0", "pen frame"));
}

TEST_F(Relay, FollowsTheStackingOrderAndTheWindowsWhereTheyAreNow) {
    // (512, 400) is inside both; B is on top.
    EXPECT_THAT(enter(BTN_TOOL_PEN, 512, 400).front(),
                "pen proximity_in window 0x200002 surface 31");
    windows.configure(kB, 448, 384, 256, 192, 2, 0);  // B to the bottom
    EXPECT_THAT(
        frame({axis(ABS_PRESSURE, 10)}),
        ElementsAre("pen proximity_out", "pen frame", "pen proximity_in window 0x200001 surface 30",
                    "pen motion 192 144", "pen pressure 10", "pen tilt 0 0", "pen frame"));
    windows.configure(kA, 304, 240, 256, 192, 0, kB);  // A moved under the pen, above B
    EXPECT_THAT(frame({axis(ABS_PRESSURE, 11)}),
                ElementsAre("pen motion 208 160", "pen pressure 11", "pen frame"));
    windows.raise(kB);
    EXPECT_THAT(frame({axis(ABS_PRESSURE, 12)}).at(2),
                "pen proximity_in window 0x200002 surface 31");
}

TEST_F(Relay, SendsNothingToASurfaceThatIsGone) {
    enter(BTN_TOOL_PEN, 384, 320);
    frame({key(BTN_TOUCH, true)});
    windows.setMapped(kA, false);  // Xwayland destroyed the surface
    EXPECT_THAT(frame({axis(ABS_PRESSURE, 300)}), IsEmpty());
    frame({key(BTN_TOUCH, false)});
    windows.setMapped(kA, true);
    windows.setSurface(kA, 44);  // mapped again: a new surface
    EXPECT_THAT(moveTo(400, 320),
                ElementsAre("pen proximity_in window 0x200001 surface 44", "pen motion 80 64",
                            "pen pressure 300", "pen tilt 0 0", "pen frame"));
    windows.surfaceDestroyed(44);
    EXPECT_THAT(moveTo(416, 320), IsEmpty());
    EXPECT_EQ(relay.focus(), 0u);
}

TEST(WindowStackOrder, KeepsXsStackingOrder) {
    WindowStack windows;
    for (uint32_t id = 1; id <= 3; ++id) {  // three windows on one another, each on top
        windows.add(Window{id, 0, 0, 10, 10, 0, true, 100 + id});
    }
    auto topmost = [&] { return windows.at(5 * 256, 5 * 256).window; };
    EXPECT_EQ(topmost(), 3u);
    windows.configure(3, 0, 0, 10, 10, 0, 1);  // 3 just above 1: under 2
    EXPECT_EQ(topmost(), 2u);
    windows.lower(2);
    EXPECT_EQ(topmost(), 3u);
    windows.configure(2, 0, 0, 10, 10, 0, 3);  // above 3: on top
    EXPECT_EQ(topmost(), 2u);
    windows.setMapped(2, false);
    EXPECT_EQ(topmost(), 3u);
    windows.setSurface(1, 103);  // 3's surface id, taken back and given to 1
    EXPECT_EQ(topmost(), 1u);
    windows.remove(1);
    EXPECT_EQ(topmost(), 0u);
    EXPECT_EQ(windows.find(2).surface, 0u);  // unmapped: no surface
}

}  // namespace
