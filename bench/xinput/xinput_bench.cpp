// The X Input driver's cost through the library, on a real X tablet (the virtual pen):
//   - an empty poll: readNewest with nothing queued, beside the driver's WTPacketsGet alone
//     and XCB's own xcb_poll_for_event on a connection of its own;
//   - the drain of N queued events: the pen plays N frames while nobody reads, so the X
//     server keeps them; then one readNewest drain takes them, and beside it a bare XCB
//     loop (xcb_poll_for_event and free) takes the same events on its own connection.
// It prints figures and judges none. The library is compiled in, linked against the
// driver's libscribix-wintab32.so and libscribix-user32.so, so every call goes to the real driver.
//
// Usage: scribix_xinput_bench <virtual-pen> [--events 100,1000,10000] [--repetitions 5]
//                             [--rounds 9] [--calls 100000]
// with DISPLAY, PEN_TABLET_DEVICE, PEN_TABLET_STYLUS and PEN_TABLET_ERASER set (the env
// file pen-tablet-x writes).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bare_connection.h"
#include "pen_program.h"
#include "tablet.h"

extern char** environ;

// The library's drain reports only the newest packet. Linked with -Wl,--wrap=WTPacketsGet,
// its calls come here on their way to the driver, so that the drain can count the packets
// it took: one counter update per batch of up to 128 packets, or per empty poll.
int64_t packetsTaken = 0;
extern "C" int32_t WINTAB_API __real_WTPacketsGet(HCTX context, int32_t maxPackets, void* packets);
extern "C" int32_t WINTAB_API __wrap_WTPacketsGet(HCTX context, int32_t maxPackets, void* packets) {
    const int32_t taken = __real_WTPacketsGet(context, maxPackets, packets);
    packetsTaken += taken > 0 ? taken : 0;
    return taken;
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

[[noreturn]] void giveUp(const std::string& why) {
    std::fprintf(stderr, "scribix_xinput_bench: %s\n", why.c_str());
    std::exit(1);
}

struct Options {
    const char* penProgram = nullptr;
    std::vector<int> eventCounts{100, 1000, 10000};
    int repetitions = 5;
    int rounds = 9;
    int calls = 100000;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    const char* usage =
        "usage: scribix_xinput_bench <virtual-pen> [--events N,N,...] [--repetitions R] "
        "[--rounds R] [--calls C]";
    if (argc < 2 || argc % 2 != 0) {
        giveUp(usage);
    }
    options.penProgram = argv[1];
    auto positive = [&](const std::string& text) {
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (*end != '\0' || value < 1 || value > 10000000) {
            giveUp("not a count: " + text + "\n" + usage);
        }
        return static_cast<int>(value);
    };
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--events") {
            options.eventCounts.clear();
            for (size_t from = 0; from <= value.size();) {
                const size_t comma = std::min(value.find(',', from), value.size());
                options.eventCounts.push_back(positive(value.substr(from, comma - from)));
                from = comma + 1;
            }
        } else if (name == "--repetitions") {
            options.repetitions = positive(value);
        } else if (name == "--rounds") {
            options.rounds = positive(value);
        } else if (name == "--calls") {
            options.calls = positive(value);
        } else {
            giveUp(usage);
        }
    }
    return options;
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        giveUp(std::string(name) + " is not set (source the env file of pen-tablet-x)");
    }
    return value;
}

// The pen's commands for exactly `frames` motion frames, hovering: x goes back and forth
// between 4000 and 8000 in steps of 4 units, y stays. Each frame then changes x by more
// than the 2 units the wacom input driver drops as noise, so each one makes a raw event.
std::string framesOfMotion(int frames, int32_t& x) {
    constexpr int32_t kLeft = 4000;
    constexpr int32_t kRight = 8000;
    constexpr int32_t kStep = 4;
    std::string commands;
    while (frames > 0) {
        const int32_t target = x == kLeft ? kRight : kLeft;
        const int steps = std::min(frames, (kRight - kLeft) / kStep);
        const int32_t end = x + (target > x ? 1 : -1) * kStep * steps;
        commands += "move " + std::to_string(end) + " 9000 " + std::to_string(steps) + "\n";
        x = end;
        frames -= steps;
    }
    return commands;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double nanoseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::nano>(duration).count();
}

// ---- the empty poll ----

// One case: runs `calls` polls and returns how many of them found something.
struct EmptyPollCase {
    const char* name;
    std::function<int64_t(int calls)> run;
};

// Median nanoseconds per call of each case; the cases take turns round by round, so a
// busy spell of the machine falls on all of them alike. The first round is a warm-up.
std::vector<double> measureEmptyPolls(const std::vector<EmptyPollCase>& cases, int rounds,
                                      int calls, int64_t& arrivals) {
    std::vector<std::vector<double>> perCall(cases.size());
    for (int round = 0; round <= rounds; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const auto start = Clock::now();
            arrivals += cases[i].run(calls);
            const double perPoll = nanoseconds(Clock::now() - start) / calls;
            if (round > 0) {
                perCall[i].push_back(perPoll);
            }
        }
    }
    std::vector<double> medians;
    for (const auto& values : perCall) {
        medians.push_back(median(values));
    }
    return medians;
}

// ---- the drain ----

struct DrainFigures {
    int64_t counted = 0;     // packets (the library), raw events from slaves (XCB)
    int64_t events = 0;      // X events read (XCB)
    int polls = 0;           // polls that took something
    Clock::duration busy{};  // time inside those polls
};

// After a stall the server may still hold events when a poll has emptied the socket; the
// next poll gets them. So polls go on until `expected` are counted and a poll 20 ms after
// the last event still finds nothing, or for at most 2 s after the last event. Only the
// polls that took something are timed; the empty ones that look again are not.
constexpr auto kSettle = milliseconds(20);
constexpr auto kGiveUp = milliseconds(2000);

// `poll` takes what is there, adds to the figures' counts, and returns how much it took.
template <typename Poll>
DrainFigures drainUntilEmpty(Poll&& poll, int64_t expected) {
    DrainFigures figures;
    auto lastEvent = Clock::now();
    for (;;) {
        const auto start = Clock::now();
        const int64_t taken = poll(figures);
        const auto end = Clock::now();
        if (taken > 0) {
            figures.busy += end - start;
            ++figures.polls;
            lastEvent = end;
            continue;
        }
        const auto quiet = end - lastEvent;
        if ((figures.counted >= expected && quiet >= kSettle) || quiet >= kGiveUp) {
            return figures;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
}

DrainFigures drainLibrary(int64_t expected) {
    PacketRecord record{};
    return drainUntilEmpty(
        [&](DrainFigures& figures) {
            const int64_t before = packetsTaken;
            readNewest(record);
            figures.counted += packetsTaken - before;
            return packetsTaken - before;
        },
        expected);
}

// The baseline: XCB's own loop over the same events, and nothing else.
DrainFigures drainBare(const BareConnection& bare, int64_t expected) {
    return drainUntilEmpty(
        [&](DrainFigures& figures) {
            int64_t events = 0;
            while (xcb_generic_event_t* event = xcb_poll_for_event(bare.connection)) {
                ++events;
                figures.counted += isRawFromSlave(bare, event) ? 1 : 0;
                std::free(event);
            }
            figures.events += events;
            return events;
        },
        expected);
}

// ---- the machine ----

std::string machineDescription(xcb_connection_t* connection, const BareConnection& bare) {
    std::string cpu = "unknown CPU";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname system{};
    uname(&system);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const std::string vendor(xcb_setup_vendor(setup),
                             static_cast<size_t>(xcb_setup_vendor_length(setup)));
    // X.Org's release number holds four parts in decimal digits: 12101007 is 1.21.1.7.
    const uint32_t release = setup->release_number;
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s, %u cores; %s %s; %s, release %u.%u.%u.%u; XInput %u.%u as announced",
                  cpu.c_str(), std::thread::hardware_concurrency(), system.sysname, system.release,
                  vendor.c_str(), release / 10000000, release / 100000 % 100, release / 1000 % 100,
                  release % 1000, bare.xinputMajor, bare.xinputMinor);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const char* penDevice = environment("PEN_TABLET_DEVICE");
    environment("DISPLAY");
    std::string why;
    BareConnection bare;
    if (!openBareConnection(bare, penToolNames(), why)) {
        giveUp(why);
    }
    if (!openContext()) {
        giveUp("the library could not open a context through the X Input driver");
    }
    std::printf("X Input driver through the library: %s\n",
                machineDescription(bare.connection, bare).c_str());

    // The empty poll, before the pen program starts: nothing can arrive.
    int64_t arrivals = 0;
    PacketRecord record{};
    const std::vector<EmptyPollCase> emptyCases{
        {"xcb_poll_for_event, own connection",
         [&](int calls) {
             int64_t found = 0;
             for (int i = 0; i < calls; ++i) {
                 xcb_generic_event_t* event = xcb_poll_for_event(bare.connection);
                 found += event != nullptr ? 1 : 0;
                 std::free(event);
             }
             return found;
         }},
        {"WTPacketsGet (the driver alone)",
         [&](int calls) {
             int64_t found = 0;
             for (int i = 0; i < calls; ++i) {
                 found += WTPacketsGet(tabletState.context, tabletState.queueCapacity,
                                       tabletState.packetBuffer) > 0;
             }
             return found;
         }},
        {"readNewest (library and driver)",
         [&](int calls) {
             int64_t found = 0;
             for (int i = 0; i < calls; ++i) {
                 found += readNewest(record) > 0;
             }
             return found;
         }},
    };
    const std::vector<double> empty =
        measureEmptyPolls(emptyCases, options.rounds, options.calls, arrivals);
    std::printf("\nempty poll, nothing queued: median of %d rounds of %d calls\n", options.rounds,
                options.calls);
    for (size_t i = 0; i < emptyCases.size(); ++i) {
        std::printf("  %-40s %8.1f ns/call  %5.2fx XCB's\n", emptyCases[i].name, empty[i],
                    empty[i] / empty[0]);
    }
    if (arrivals != 0) {
        std::printf("  (%lld polls found an event: the figures above include them)\n",
                    static_cast<long long>(arrivals));
    }

    // The drains. The pen comes into proximity first; what that makes is drained unread.
    PenProgram pen(options.penProgram, penDevice, "scribix_xinput_bench");
    int32_t penX = 4000;
    pen.play("frame-ms 0\ntool pen\nmove 4000 9000\nhold 100", "ready", 60);
    drainLibrary(0);
    drainBare(bare, 0);

    std::printf(
        "\ndrain of N events queued while nobody read: median of %d repetitions\n"
        "(polls: those that took events, the library's and XCB's; XCB per packet: the X "
        "events a packet is made of)\n"
        "%7s %8s %9s %7s %18s %15s %15s %7s\n",
        options.repetitions, "N", "packets", "X events", "polls", "readNewest/packet",
        "XCB/X event", "XCB/packet", "ratio");
    std::vector<std::string> goalFigures;
    bool miscounted = false;
    for (const int count : options.eventCounts) {
        std::vector<double> libraryPerPacket;
        std::vector<double> barePerEvent;
        std::vector<double> barePerPacket;
        std::vector<double> libraryPolls;
        std::vector<double> barePolls;
        std::vector<double> packets;
        std::vector<double> events;
        for (int repetition = 0; repetition < options.repetitions; ++repetition) {
            std::string commands = framesOfMotion(count, penX);
            pen.play(commands, "frames " + std::to_string(count), 60);
            // "played" means written to the device; give the X server time to read and
            // convert them, so that what it sends the clients is complete.
            std::this_thread::sleep_for(milliseconds(100 + count / 50));
            DrainFigures library;
            DrainFigures plain;
            // Which drain goes first alternates, so that neither always meets the
            // caches the other left.
            if (repetition % 2 == 0) {
                library = drainLibrary(count);
                plain = drainBare(bare, count);
            } else {
                plain = drainBare(bare, count);
                library = drainLibrary(count);
            }
            if (library.counted != count || plain.counted != count) {
                miscounted = true;
            }
            libraryPerPacket.push_back(nanoseconds(library.busy) /
                                       static_cast<double>(std::max<int64_t>(library.counted, 1)));
            barePerEvent.push_back(nanoseconds(plain.busy) /
                                   static_cast<double>(std::max<int64_t>(plain.events, 1)));
            barePerPacket.push_back(nanoseconds(plain.busy) /
                                    static_cast<double>(std::max<int64_t>(plain.counted, 1)));
            libraryPolls.push_back(library.polls);
            barePolls.push_back(plain.polls);
            packets.push_back(static_cast<double>(library.counted));
            events.push_back(static_cast<double>(plain.events));
            // Back to an end of the path, in frames that the next drain takes unread.
            if (penX != 4000 && penX != 8000) {
                pen.play("move 4000 9000 " + std::to_string(std::max(1, (penX - 4000) / 4)) +
                             "\nhold 50",
                         "back", 60);
                penX = 4000;
                drainLibrary(0);
                drainBare(bare, 0);
            }
        }
        const double perPacket = median(libraryPerPacket);
        const double xcbPerPacket = median(barePerPacket);
        const std::string polls = std::to_string(static_cast<int>(median(libraryPolls))) + "/" +
                                  std::to_string(static_cast<int>(median(barePolls)));
        std::printf("%7d %8.0f %9.0f %7s %15.1f ns %12.1f ns %12.1f ns %6.2fx\n", count,
                    median(packets), median(events), polls.c_str(), perPacket, median(barePerEvent),
                    xcbPerPacket, perPacket / xcbPerPacket);
        char figure[160];
        std::snprintf(figure, sizeof figure, "%d: %.0f vs %.0f ns (%.2fx)", count, perPacket,
                      xcbPerPacket, perPacket / xcbPerPacket);
        goalFigures.emplace_back(figure);
    }
    if (miscounted) {
        std::printf(
            "  (in some repetition a drain counted other than the N events played: the "
            "figures are per event counted)\n");
    }

    std::printf(
        "\ngoals:\n  empty poll <= one socket read + JNI call: readNewest %.1f ns vs "
        "XCB's empty poll %.1f ns (%+.1f ns); the JNI call: see the Java figures\n",
        empty[2], empty[0], empty[2] - empty[0]);
    std::printf("  per event ~ XCB's own, per packet against XCB's for the same X events, N =");
    for (size_t i = 0; i < goalFigures.size(); ++i) {
        std::printf("%s %s", i == 0 ? "" : ";", goalFigures[i].c_str());
    }
    std::printf("\n");

    pen.stop();
    closeContext();
    closeBareConnection(bare);
    return 0;
}
