// The virtual pen: plays a scripted pen on the pen tablet of pen_tablet.h by writing Linux
// input events (struct input_event) into a FIFO that the X server's wacom input driver
// reads as its event device.
//
// Usage: virtual-pen --device <fifo> [--script <file>]
// Commands come one a line from the script, or from stdin without one. After each frame
// (the values that changed, then EV_SYN) the pen waits 5 ms, or what `frame-ms` says, as
// a tablet reports at a steady rate.
//
//   tool pen|eraser       enter proximity with that tool (leaving with the other first)
//   leave                 leave proximity: tip and barrel switch up, pressure 0, no tool
//   move X Y [STEPS]      go to X Y in STEPS equal frames (1 unless given)
//   pressure P [STEPS]    press to P in STEPS frames
//   tilt TX TY [STEPS]    tilt to TX TY in STEPS frames
//   touch down|up         BTN_TOUCH: the tip (or the eraser) on the surface
//   barrel down|up        BTN_STYLUS: the barrel switch
//   hold MS               keep still for MS milliseconds
//   frame-ms MS           the pause after each frame from now on
//   frame-us US           the same in microseconds, for rates that are no whole number
//                         of milliseconds apart (400 Hz: frame-us 2500)
//   played LABEL          print "played LABEL" on stdout once all before it is written
//                         (LABEL: the rest of the line)
//   # ...                 a comment; blank lines are skipped
//
// At the end of its input (or on SIGTERM or SIGINT) the pen leaves proximity, so it never
// leaves a tool hovering for the next user of the X server. Exit status: 0 after the end
// of input, 1 when the FIFO cannot be written, 2 for a bad command or usage, 3 when
// stopped by a signal.
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pen_tablet.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

[[noreturn]] void fail(int status, const std::string& message) {
    std::cerr << "virtual-pen: " << message << '\n';
    std::exit(status);
}

// A command the pen cannot play: the pen leaves proximity and ends with status 2.
struct BadCommand {
    std::string message;
};

// What the tablet reports, as the kernel holds it for an event device.
struct PenState {
    uint16_t tool = 0;  // BTN_TOOL_PEN, BTN_TOOL_RUBBER, or 0 out of proximity
    bool touch = false;
    bool barrel = false;
    int32_t x = pen_tablet::kMaxX / 2;
    int32_t y = pen_tablet::kMaxY / 2;
    int32_t pressure = 0;
    int32_t tiltX = 0;
    int32_t tiltY = 0;
};

class Pen {
public:
    explicit Pen(const char* devicePath) {
        // Read-write, so that opening never waits for a reader and writing never raises
        // SIGPIPE while the X server has the device closed (its input driver opens it to
        // probe it, closes it, and opens it again to read). Events written while nobody
        // reads wait in the FIFO.
        device_ = open(devicePath, O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (device_ < 0) {
            fail(1, std::string("cannot open ") + devicePath + ": " + std::strerror(errno));
        }
    }

    void setFrameMicroseconds(long microseconds) { frameMicroseconds_ = microseconds; }

    void enter(uint16_t tool) {
        if (state_.tool == tool) {
            return;
        }
        if (state_.tool != 0) {
            leave();
        }
        // Entering proximity reports the whole state with the tool, as tablets do.
        state_.tool = tool;
        key(tool, true);
        absolute(ABS_X, state_.x);
        absolute(ABS_Y, state_.y);
        absolute(ABS_PRESSURE, state_.pressure);
        absolute(ABS_TILT_X, state_.tiltX);
        absolute(ABS_TILT_Y, state_.tiltY);
        endFrame();
    }

    void leave() {
        if (state_.tool == 0) {
            return;
        }
        if (state_.pressure != 0) {
            state_.pressure = 0;
            absolute(ABS_PRESSURE, 0);
        }
        setButton(BTN_TOUCH, state_.touch, false);
        setButton(BTN_STYLUS, state_.barrel, false);
        key(state_.tool, false);
        state_.tool = 0;
        endFrame();
    }

    void setTouch(bool down) { buttonFrame(BTN_TOUCH, state_.touch, down); }
    void setBarrel(bool down) { buttonFrame(BTN_STYLUS, state_.barrel, down); }

    // Each in `steps` equal frames, the last one on the target.
    void moveTo(int32_t x, int32_t y, int32_t steps) {
        ramp({{ABS_X, &state_.x, x}, {ABS_Y, &state_.y, y}}, steps);
    }
    void pressTo(int32_t pressure, int32_t steps) {
        ramp({{ABS_PRESSURE, &state_.pressure, pressure}}, steps);
    }
    void tiltTo(int32_t tiltX, int32_t tiltY, int32_t steps) {
        ramp({{ABS_TILT_X, &state_.tiltX, tiltX}, {ABS_TILT_Y, &state_.tiltY, tiltY}}, steps);
    }

    void hold(long milliseconds) { pause(milliseconds * 1000); }

    bool inProximity() const { return state_.tool != 0; }

private:
    // Moves every given axis from where it is to its target in `steps` frames, each
    // frame at start + (target - start) * step / steps, so the last frame is the target.
    struct AxisTarget {
        uint16_t code;
        int32_t* value;
        int32_t target;
    };
    void ramp(const std::vector<AxisTarget>& axes, int32_t steps) {
        std::vector<int32_t> starts;
        for (const AxisTarget& axis : axes) {
            starts.push_back(*axis.value);
        }
        for (int32_t step = 1; step <= steps; ++step) {
            for (std::size_t i = 0; i < axes.size(); ++i) {
                const int64_t span = static_cast<int64_t>(axes[i].target) - starts[i];
                const auto value = static_cast<int32_t>(starts[i] + span * step / steps);
                if (value != *axes[i].value) {
                    *axes[i].value = value;
                    absolute(axes[i].code, value);
                }
            }
            endFrame();
        }
    }

    void key(uint16_t code, bool down) { queue(EV_KEY, code, down ? 1 : 0); }
    void absolute(uint16_t code, int32_t value) { queue(EV_ABS, code, value); }

    void setButton(uint16_t code, bool& held, bool down) {
        if (held != down) {
            held = down;
            key(code, down);
        }
    }

    void buttonFrame(uint16_t code, bool& held, bool down) {
        if (held != down) {
            setButton(code, held, down);
            endFrame();
        }
    }

    void queue(uint16_t type, uint16_t code, int32_t value) {
        input_event event{};
        gettimeofday(&event.time, nullptr);  // evdev's default clock, as the kernel stamps
        event.type = type;
        event.code = code;
        event.value = value;
        frame_.push_back(event);
    }

    // One write per frame: a frame is far below PIPE_BUF, so the reader never sees half
    // of one. A frame in which nothing changed is not sent, as a tablet sends none, but
    // takes its time all the same.
    void endFrame() {
        if (!frame_.empty()) {
            queue(EV_SYN, SYN_REPORT, 0);
            writeAll(frame_.data(), frame_.size() * sizeof(input_event));
            frame_.clear();
        }
        pause(frameMicroseconds_);
    }

    void writeAll(const void* bytes, std::size_t size) {
        for (;;) {
            const ssize_t written = write(device_, bytes, size);
            if (written == static_cast<ssize_t>(size)) {
                return;
            }
            if (written >= 0 || (errno != EAGAIN && errno != EINTR)) {
                fail(1, std::string("cannot write the device FIFO: ") + std::strerror(errno));
            }
            // The FIFO is full: wait a bounded time for the X server to read it.
            pollfd writable{device_, POLLOUT, 0};
            if (errno == EAGAIN && poll(&writable, 1, 5000) == 0) {
                fail(1, "the device FIFO stayed full for 5 s: is the X server reading it?");
            }
        }
    }

    static void pause(long microseconds) {
        timespec rest{microseconds / 1000000, (microseconds % 1000000) * 1000};
        while (nanosleep(&rest, &rest) != 0 && errno == EINTR && stopRequested == 0) {
        }
    }

    int device_ = -1;
    long frameMicroseconds_ = 5000;
    PenState state_;
    std::vector<input_event> frame_;
};

struct Script {
    std::istream& input;
    std::string name;
    int lineNumber = 0;
};

// One command line: its command word, then its arguments, read in order.
class CommandLine {
public:
    CommandLine(const Script& script, const std::string& line)
        : where_(script.name + ":" + std::to_string(script.lineNumber) + ": "), words_(line) {
        words_ >> command_;
    }

    const std::string& command() const { return command_; }
    bool isBlankOrComment() const { return command_.empty() || command_[0] == '#'; }

    std::string word(const char* what) {
        std::string value;
        if (!(words_ >> value)) {
            bad(std::string("expected ") + what);
        }
        return value;
    }

    // The rest of the line, spaces and all, without the spaces around it.
    std::string rest(const char* what) {
        std::string text;
        std::getline(words_ >> std::ws, text);
        text.erase(text.find_last_not_of(" \t\r") + 1);
        if (text.empty()) {
            bad(std::string("expected ") + what);
        }
        return text;
    }

    int32_t number(const char* what, int32_t minimum, int32_t maximum) {
        const std::string text = word(what);
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (*end != '\0' || errno != 0 || value < minimum || value > maximum) {
            bad(std::string(what) + " must be a whole number from " + std::to_string(minimum) +
                " to " + std::to_string(maximum) + ", not \"" + text + "\"");
        }
        return static_cast<int32_t>(value);
    }

    int32_t optionalSteps() { return hasMore() ? number("STEPS", 1, 100000) : 1; }

    bool upOrDown() {
        const std::string value = word("down or up");
        if (value != "down" && value != "up") {
            bad("expected down or up, not \"" + value + "\"");
        }
        return value == "down";
    }

    void end() {
        if (hasMore()) {
            bad("unexpected \"" + word("") + "\"");
        }
    }

    [[noreturn]] void bad(const std::string& message) {
        throw BadCommand{where_ + command_ + ": " + message};
    }

    void requireInProximity(const Pen& pen) {
        if (!pen.inProximity()) {
            bad("no tool in proximity (say `tool pen` or `tool eraser` first)");
        }
    }

private:
    bool hasMore() {
        words_ >> std::ws;
        return !words_.eof();
    }

    std::string where_;
    std::istringstream words_;
    std::string command_;
};

void run(CommandLine& line, Pen& pen) {
    using namespace pen_tablet;
    const std::string& command = line.command();
    if (command == "tool") {
        const std::string tool = line.word("pen or eraser");
        if (tool != "pen" && tool != "eraser") {
            line.bad("expected pen or eraser, not \"" + tool + "\"");
        }
        line.end();
        pen.enter(tool == "pen" ? BTN_TOOL_PEN : BTN_TOOL_RUBBER);
    } else if (command == "leave") {
        line.end();
        pen.leave();
    } else if (command == "move") {
        const int32_t x = line.number("X", 0, kMaxX);
        const int32_t y = line.number("Y", 0, kMaxY);
        const int32_t steps = line.optionalSteps();
        line.end();
        line.requireInProximity(pen);
        pen.moveTo(x, y, steps);
    } else if (command == "pressure") {
        const int32_t pressure = line.number("P", 0, kMaxPressure);
        const int32_t steps = line.optionalSteps();
        line.end();
        line.requireInProximity(pen);
        pen.pressTo(pressure, steps);
    } else if (command == "tilt") {
        const int32_t tiltX = line.number("TX", kMinTilt, kMaxTilt);
        const int32_t tiltY = line.number("TY", kMinTilt, kMaxTilt);
        const int32_t steps = line.optionalSteps();
        line.end();
        line.requireInProximity(pen);
        pen.tiltTo(tiltX, tiltY, steps);
    } else if (command == "touch" || command == "barrel") {
        const bool down = line.upOrDown();
        line.end();
        line.requireInProximity(pen);
        command == "touch" ? pen.setTouch(down) : pen.setBarrel(down);
    } else if (command == "hold") {
        const int32_t milliseconds = line.number("MS", 0, 600000);
        line.end();
        pen.hold(milliseconds);
    } else if (command == "frame-ms") {
        const int32_t milliseconds = line.number("MS", 0, 10000);
        line.end();
        pen.setFrameMicroseconds(milliseconds * 1000L);
    } else if (command == "frame-us") {
        const int32_t microseconds = line.number("US", 0, 10000000);
        line.end();
        pen.setFrameMicroseconds(microseconds);
    } else if (command == "played") {
        const std::string label = line.rest("LABEL");
        std::cout << "played " << label << std::endl;  // flushed: the caller is waiting
    } else {
        line.bad("unknown command");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* devicePath = nullptr;
    const char* scriptPath = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--device") == 0) {
            devicePath = argv[i + 1];
        } else if (std::strcmp(argv[i], "--script") == 0) {
            scriptPath = argv[i + 1];
        } else {
            devicePath = nullptr;
            break;
        }
    }
    if (devicePath == nullptr || argc % 2 == 0) {
        fail(2, "usage: virtual-pen --device <fifo> [--script <file>]");
    }

    // No SA_RESTART: a signal ends a blocking read of the commands or a hold.
    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    std::ifstream scriptFile;
    if (scriptPath != nullptr) {
        scriptFile.open(scriptPath);
        if (!scriptFile) {
            fail(2, std::string("cannot read the script ") + scriptPath);
        }
    }
    Script script{scriptPath != nullptr ? static_cast<std::istream&>(scriptFile) : std::cin,
                  scriptPath != nullptr ? scriptPath : "stdin"};

    Pen pen(devicePath);
    std::string text;
    try {
        while (stopRequested == 0 && std::getline(script.input, text)) {
            ++script.lineNumber;
            CommandLine line(script, text);
            if (!line.isBlankOrComment()) {
                run(line, pen);
            }
        }
    } catch (const BadCommand& bad) {
        std::cerr << "virtual-pen: " << bad.message << '\n';
        pen.leave();
        return 2;
    }
    pen.leave();
    return stopRequested != 0 ? 3 : 0;
}
