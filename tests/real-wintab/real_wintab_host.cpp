// The end-to-end test against a real Wintab: Wine's builtin wintab32, which reads the
// tablet through XInput from the X server's wacom input driver, which reads the virtual
// pen. This host loads scribix.dll as a JVM would, calls its four exports with the
// stand-in JNIEnv, and checks every report against what wintab32 itself handed to the
// library and answers to us.
//
// To see exactly what the library got, the host points the library's WINTAB32.dll import
// slots at recorders that call wintab32's own functions. Every expected value comes from
// the driver: the packets from the recorded batches, the calibration from asking wintab32
// directly, in this process, with the library's context.
//
// It talks to the virtual pen through its standard streams: stdout carries the pen's
// commands, one segment at a time, each ending with "played <segment>"; stdin brings the
// pen's "played <segment>" back. Everything else goes to stderr. Exit status 0: every
// check passed; 1: a check failed (stderr says which and why).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fake_jni.h"
#include "pen_segment.h"
#include "pen_tablet_units.h"
#include "scribix_exports.h"
#include "scribix_exports_of.h"
#include "wintab.h"

namespace {

// Cursor category index of a cursor's name (a string), from the Wintab standard.
constexpr uint32_t CSR_NAME = 1;

constexpr char kContextName[] = "Scribix";
constexpr uint32_t kNoCursor = 0xFFFFFFFF;

// A packet as wintab32 writes it for the library's kPacketData in absolute mode.
using Packet = PACKET;

// Milliseconds since the host started, to stamp each line of its log.
unsigned long long sinceStart() {
    static const ULONGLONG start = GetTickCount64();
    return GetTickCount64() - start;
}

[[noreturn]] void failCheck(const std::string& what) {
    std::fprintf(stderr, "%7llu ms FAIL: %s\n", sinceStart(), what.c_str());
    std::fflush(stderr);
    std::exit(1);
}

void note(const std::string& line) {
    std::fprintf(stderr, "%7llu ms %s\n", sinceStart(), line.c_str());
    std::fflush(stderr);
}

std::string describe(const Packet& packet) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "cursor %u buttons 0x%x x %d y %d z %d pressure %u azimuth %d altitude %d",
                  packet.pkCursor, packet.pkButtons, packet.pkX, packet.pkY, packet.pkZ,
                  packet.pkNormalPressure, packet.pkOrientation.orAzimuth,
                  packet.pkOrientation.orAltitude);
    return text;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

template <typename Number>
std::string join(const std::vector<Number>& numbers) {
    std::string text;
    for (const Number number : numbers) {
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(number);
    }
    return text;
}

// --- wintab32's own functions, and recorders for the library's calls ---------------------

using InfoFunction = uint32_t(WINTAB_API*)(uint32_t, uint32_t, void*);
using OpenFunction = HCTX(WINTAB_API*)(HWND, LOGCONTEXTA*, int32_t);
using CloseFunction = int32_t(WINTAB_API*)(HCTX);
using PacketsGetFunction = int32_t(WINTAB_API*)(HCTX, int32_t, void*);
using GetFunction = int32_t(WINTAB_API*)(HCTX, LOGCONTEXTA*);
using QueueSizeGetFunction = int32_t(WINTAB_API*)(HCTX);

struct Driver {
    InfoFunction info;
    OpenFunction open;
    CloseFunction close;
    PacketsGetFunction packetsGet;
    GetFunction get;
    QueueSizeGetFunction queueSizeGet;
};
Driver driver;  // wintab32's functions, called by the recorders and by the checks

struct Batch {
    int32_t asked;
    int32_t returned;
    std::vector<Packet> packets;  // the `returned` packets, oldest first
};

struct Query {
    uint32_t category;
    uint32_t index;
    uint32_t bytes;
};

// What the library asked of wintab32 since the last clear.
struct LibraryCalls {
    std::vector<Query> queries;       // WTInfoA
    std::vector<LOGCONTEXTA> opened;  // the records handed to WTOpenA
    std::vector<HCTX> openedContexts;
    std::vector<HCTX> closed;
    std::vector<int32_t> closeResults;  // what wintab32's WTClose answered
    std::vector<Batch> batches;         // WTPacketsGet
    int contextGets = 0;                // WTGetA
};
LibraryCalls calls;

uint32_t WINTAB_API recordInfo(uint32_t category, uint32_t index, void* output) {
    const uint32_t bytes = driver.info(category, index, output);
    calls.queries.push_back({category, index, bytes});
    return bytes;
}

HCTX WINTAB_API recordOpen(HWND window, LOGCONTEXTA* record, int32_t enable) {
    calls.opened.push_back(*record);
    const HCTX context = driver.open(window, record, enable);
    calls.openedContexts.push_back(context);
    return context;
}

int32_t WINTAB_API recordClose(HCTX context) {
    calls.closed.push_back(context);
    const int32_t result = driver.close(context);
    calls.closeResults.push_back(result);
    return result;
}

int32_t WINTAB_API recordPacketsGet(HCTX context, int32_t asked, void* buffer) {
    const int32_t returned = driver.packetsGet(context, asked, buffer);
    Batch batch{asked, returned, {}};
    if (returned > asked) {
        failCheck("wintab32 reported " + std::to_string(returned) + " packets for " +
                  std::to_string(asked) + " asked");
    }
    if (returned > 0) {
        const auto* packets = static_cast<const Packet*>(buffer);
        batch.packets.assign(packets, packets + returned);
    }
    calls.batches.push_back(batch);
    return returned;
}

int32_t WINTAB_API recordGet(HCTX context, LOGCONTEXTA* record) {
    ++calls.contextGets;
    return driver.get(context, record);
}

int32_t WINTAB_API recordQueueSizeGet(HCTX context) {
    return driver.queueSizeGet(context);
}

struct Route {
    WORD ordinal;
    const char* name;
    FARPROC* real;
    FARPROC recorder;
};

template <typename Function>
FARPROC asProc(Function function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

// The Wintab ordinals the library imports, each with wintab32's function and our recorder.
std::vector<Route> routes() {
    return {
        {20, "WTInfoA", reinterpret_cast<FARPROC*>(&driver.info), asProc(&recordInfo)},
        {21, "WTOpenA", reinterpret_cast<FARPROC*>(&driver.open), asProc(&recordOpen)},
        {22, "WTClose", reinterpret_cast<FARPROC*>(&driver.close), asProc(&recordClose)},
        {23, "WTPacketsGet", reinterpret_cast<FARPROC*>(&driver.packetsGet),
         asProc(&recordPacketsGet)},
        {61, "WTGetA", reinterpret_cast<FARPROC*>(&driver.get), asProc(&recordGet)},
        {84, "WTQueueSizeGet", reinterpret_cast<FARPROC*>(&driver.queueSizeGet),
         asProc(&recordQueueSizeGet)},
    };
}

// --- loading ---------------------------------------------------------------------------

// Wine writes this into the DOS stub of each of its builtin modules, at offset 0x40; a
// Windows DLL such as our simulated WINTAB32.dll has its DOS program there.
constexpr char kWineBuiltinMark[] = "Wine builtin DLL";

HMODULE loadedWintab32() {
    HMODULE wintab32 = GetModuleHandleA("wintab32.dll");
    if (wintab32 == nullptr) {
        failCheck("scribix.dll loaded, but no wintab32.dll is in the process");
    }
    char path[MAX_PATH] = {};
    GetModuleFileNameA(wintab32, path, sizeof path);
    const auto* image = reinterpret_cast<const char*>(wintab32);
    if (std::memcmp(image + 0x40, kWineBuiltinMark, sizeof kWineBuiltinMark - 1) != 0) {
        failCheck(std::string("the wintab32.dll beside scribix.dll (") + path +
                  ") is not Wine's builtin one: no \"Wine builtin DLL\" mark in its header");
    }
    note(std::string("wintab32: ") + path + ", Wine's builtin module");
    return wintab32;
}

// Points each of the library's WINTAB32.dll import slots at its recorder, after checking
// that the slot holds wintab32's own function: the library is bound to this wintab32.
void routeImportsThroughRecorders(HMODULE library, HMODULE wintab32) {
    std::vector<Route> table = routes();
    for (Route& route : table) {
        *route.real = GetProcAddress(wintab32, MAKEINTRESOURCEA(route.ordinal));
        if (*route.real == nullptr) {
            failCheck(std::string("wintab32 has no ordinal ") + std::to_string(route.ordinal) +
                      " (" + route.name + ")");
        }
    }

    auto* base = reinterpret_cast<unsigned char*>(library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<WORD> patched;
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name != 0; ++module) {
        if (_stricmp(reinterpret_cast<const char*>(base + module->Name), "WINTAB32.dll") != 0) {
            continue;
        }
        auto* lookup = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
        for (; lookup->u1.AddressOfData != 0; ++lookup, ++slot) {
            if (!IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) {
                failCheck("scribix.dll imports a WINTAB32.dll function by name");
            }
            const WORD ordinal = static_cast<WORD>(IMAGE_ORDINAL(lookup->u1.Ordinal));
            const auto route = std::find_if(table.begin(), table.end(),
                                            [&](const Route& r) { return r.ordinal == ordinal; });
            if (route == table.end()) {
                failCheck("scribix.dll imports WINTAB32.dll ordinal " + std::to_string(ordinal) +
                          ", which this test does not know");
            }
            if (slot->u1.Function != reinterpret_cast<ULONG_PTR>(*route->real)) {
                failCheck(std::string("scribix.dll's import of ") + route->name +
                          " is not bound to this wintab32's function");
            }
            DWORD protection = 0;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                           &protection);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(route->recorder);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            patched.push_back(ordinal);
        }
    }
    if (patched.size() != table.size()) {
        failCheck("scribix.dll imports " + std::to_string(patched.size()) +
                  " of the six Wintab ordinals");
    }
}

// --- what wintab32 answers us ------------------------------------------------------------

// The cursor whose name wintab32 gives as containing `tool` ("stylus", "eraser"): the X
// devices are named so.
uint32_t cursorNamed(const char* tool) {
    for (uint32_t cursor = 0; cursor < 16; ++cursor) {
        char name[256] = {};
        if (driver.info(WTI_CURSORS + cursor, CSR_NAME, name) != 0 &&
            std::strstr(name, tool) != nullptr) {
            note(std::string("cursor ") + std::to_string(cursor) + ": " + name);
            return cursor;
        }
    }
    failCheck(std::string("wintab32 reports no cursor named for the ") + tool);
}

// What the pressure rule needs of one cursor, from wintab32's own answers.
struct Calibration {
    uint32_t pressureBit;  // the bit of pkButtons that shows the pressure button down
    int32_t axisMinimum;   // the device's normal-pressure axis
    int32_t axisMaximum;
    uint32_t pressMark;  // the second of the pressure button's marks
};

Calibration askDriverAbout(uint32_t cursor, HCTX context) {
    const uint32_t category = WTI_CURSORS + cursor;
    uint8_t physical = 0;
    uint8_t map[32] = {};
    if (driver.info(category, CSR_NPBUTTON, &physical) != 1) {
        failCheck("wintab32 gives cursor " + std::to_string(cursor) + " no pressure button");
    }
    const uint32_t mapBytes = driver.info(category, CSR_BUTTONMAP, map);
    if (physical >= mapBytes || physical >= sizeof map || map[physical] >= 32) {
        failCheck("wintab32's button map of cursor " + std::to_string(cursor) +
                  " does not map its pressure button to a bit");
    }
    LOGCONTEXTA record{};
    driver.get(context, &record);
    AXIS axis{};
    uint32_t marks[2] = {};
    if (driver.info(WTI_DEVICES + record.lcDevice, DVC_NPRESSURE, &axis) != sizeof axis ||
        driver.info(category, CSR_NPBTNMARKS, marks) != sizeof marks) {
        failCheck("wintab32 gives cursor " + std::to_string(cursor) +
                  " no pressure axis or button marks");
    }
    const Calibration calibration{map[physical], axis.axMin, axis.axMax, marks[1]};
    note("calibration of cursor " + std::to_string(cursor) + " from wintab32: pressure button " +
         std::to_string(physical) + " -> bit " + std::to_string(calibration.pressureBit) +
         ", axis " + std::to_string(axis.axMin) + ".." + std::to_string(axis.axMax) +
         ", press mark " + std::to_string(marks[1]));
    return calibration;
}

// --- the pen's segments ------------------------------------------------------------------

enum class Tool { none, stylus, eraser };

// Where a segment leaves the pen, in the virtual tablet's units, and what wintab32 must
// then say of its pressure button.
struct Segment {
    const char* name;
    Tool tool;
    int32_t x;
    int32_t y;
    int32_t pressure;  // above 0: the tip (or eraser) on the tablet
    bool barrel;
    int32_t tiltX;
    int32_t tiltY;
    // wintab32 gives both cursors pressure button 1 and the X device's button map: for the
    // stylus, 1 maps to X button 2, the barrel switch; the eraser's map has 1 and 2
    // swapped, so for the eraser it is its tip. The two cursors calibrate differently.
    bool pressureButtonDown;
};

// Each segment ends where its predecessor did not (in place, pressure, buttons or cursor),
// so the wait for its end state is never met by the one before.
// clang-format off
const Segment kSegments[] = {
    // name                  tool          x      y      pressure barrel tilt      button
    {"tip-down",             Tool::stylus,  6000,  4500, 40000,   false, 20, -10,  false},
    {"barrel-held",          Tool::stylus,  9000,  6000, 40000,   true,  20, -10,  true},
    {"hover-barrel-held",    Tool::stylus, 12000,  9000,     0,   true,  10,  10,  true},
    {"out-of-proximity",     Tool::none,   12000,  9000,     0,   false, 10,  10,  false},
    {"eraser-down",          Tool::eraser, 15000, 12000, 30000,   false, -20, 15,  true},
    {"eraser-hovering",      Tool::eraser, 18000, 13500,     0,   false, -20, 15,  false},
    {"back-to-the-tip",      Tool::stylus, 21000, 15000, 20000,   false,  5,  5,   false},
};
// clang-format on

struct PenState {
    Tool tool = Tool::none;
    int32_t pressure = 0;
    bool barrel = false;
};

// The virtual pen's commands that take it from `pen` to the segment's end state: hover to
// the place, then press with rising pressure, so the segment ends on its target.
std::vector<std::string> penCommands(PenState& pen, const Segment& segment) {
    std::vector<std::string> commands;
    const auto add = [&](const std::string& command) { commands.push_back(command); };
    if (segment.tool == Tool::none) {
        add("leave");
        pen = PenState{};
    } else {
        if (segment.tool != pen.tool) {
            add(segment.tool == Tool::stylus ? "tool pen" : "tool eraser");
            pen = PenState{segment.tool, 0, false};
        }
        if (segment.pressure == 0 && pen.pressure != 0) {
            add("pressure 0 10");
            add("touch up");
        }
        add("move " + std::to_string(segment.x) + " " + std::to_string(segment.y) + " 10");
        add("tilt " + std::to_string(segment.tiltX) + " " + std::to_string(segment.tiltY) + " 4");
        if (segment.barrel != pen.barrel) {
            add(segment.barrel ? "barrel down" : "barrel up");
        }
        if (segment.pressure != 0 && pen.pressure == 0) {
            add("touch down");
        }
        if (segment.pressure != pen.pressure && segment.pressure != 0) {
            add("pressure " + std::to_string(segment.pressure) + " 10");
        }
        pen.pressure = segment.pressure;
        pen.barrel = segment.barrel;
    }
    return commands;
}

// --- the pen's channel and the message pump ---------------------------------------------

constexpr UINT kPenReplyMessage = WM_APP + 1;  // lParam: a std::string* to take over
constexpr UINT kPenGoneMessage = WM_APP + 2;

// The pen's commands go out on stdout. Its replies come in on stdin, read by a thread of
// their own and posted to this thread as messages, so that waiting for them never stops
// the pump.
class PenPump {
public:
    PenPump() : thread_(GetCurrentThreadId()) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
        std::thread([thread = thread_] {
            std::string line;
            while (std::getline(std::cin, line)) {
                PostThreadMessageA(thread, kPenReplyMessage, 0,
                                   reinterpret_cast<LPARAM>(new std::string(line)));
            }
            PostThreadMessageA(thread, kPenGoneMessage, 0, 0);
        }).detach();
    }

    void send(const std::vector<std::string>& commands) {
        for (const std::string& command : commands) {
            std::fprintf(stdout, "%s\n", command.c_str());
            note("pen <- " + command);
        }
        std::fflush(stdout);
    }

    // Dispatches every message waiting for this thread, then waits up to 2 ms for more.
    // Wine's wintab32 queues packets for a context only while the thread that opened it
    // takes its messages: with plain sleeps between reads no packet ever arrives.
    void turn() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == kPenReplyMessage) {
                std::string* reply = reinterpret_cast<std::string*>(message.lParam);
                note("pen -> " + *reply);
                replies_.push_back(*reply);
                delete reply;
            } else if (message.message == kPenGoneMessage) {
                gone_ = true;
            } else {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    }

    // True once the pen said it played `label`.
    bool played(const std::string& label) {
        const auto reply = std::find(replies_.begin(), replies_.end(), "played " + label);
        if (reply == replies_.end()) {
            if (gone_) {
                failCheck("the virtual pen ended before it played " + label +
                          " (its log says why)");
            }
            return false;
        }
        replies_.erase(reply);
        return true;
    }

private:
    DWORD thread_;
    std::deque<std::string> replies_;
    bool gone_ = false;
};

// --- the checks --------------------------------------------------------------------------

constexpr jint kUntouched = 0x7E57;  // what the Java array holds before each read

struct Report {
    Packet packet;               // the newest packet of the last non-empty batch
    std::vector<jint> elements;  // what the library wrote into the Java array
};

class Checker {
public:
    Checker(const ScribixExports& scribix, FakeJni& jni, HCTX context)
        : scribix_(scribix), jni_(jni), context_(context) {}

    // One readPacket through the export, checked against what wintab32 handed the library
    // during that call. Returns whether a packet was reported.
    bool read(const std::string& segment) {
        calls.batches.clear();
        calls.queries.clear();
        calls.contextGets = 0;
        jni_.calls.clear();
        FakeIntArray array{std::vector<jint>(8, kUntouched)};
        const jboolean result = scribix_.readPacket(jni_.env(), nullptr, FakeJni::arrayRef(array));
        ++reads_;

        if (!jni_.pendingException.empty()) {
            failRead(segment, "readPacket left " + jni_.pendingException + " pending");
        }
        // The newest packet of each non-empty batch is the one the library examines; a
        // calibration is due whenever its cursor differs from the one examined before.
        const Packet* newest = nullptr;
        std::vector<uint32_t> reloadsDue;
        for (const Batch& batch : calls.batches) {
            if (batch.returned <= 0) {
                continue;
            }
            newest = &batch.packets.back();
            if (newest->pkCursor != lastCursor_) {
                reloadsDue.push_back(newest->pkCursor);
                lastCursor_ = newest->pkCursor;
            }
        }
        if (calls.batches.empty() || calls.batches.back().returned > 0) {
            failRead(segment, "the library stopped asking before wintab32 reported an empty queue");
        }
        checkReloads(segment, reloadsDue);

        if (newest == nullptr) {
            if (result != JNI_FALSE || array.elements != std::vector<jint>(8, kUntouched) ||
                !jni_.calls.empty()) {
                failRead(segment,
                         "no packet from wintab32, yet readPacket reported one, wrote "
                         "the array or called JNI");
            }
            return false;
        }
        if (result != JNI_TRUE) {
            failRead(segment, "wintab32 handed over a packet, yet readPacket returned false");
        }
        const std::vector<jint> expected = expectedElements(*newest);
        if (array.elements != expected) {
            failRead(segment, "the report is not the newest packet under the pressure rule:" +
                                  ("\n  packet   " + describe(*newest)) +
                                  ("\n  expected " + join(expected)) +
                                  ("\n  reported " + join(array.elements)));
        }
        latest_ = Report{*newest, array.elements};
        hasReport_ = true;
        ++reports_;
        return true;
    }

    bool hasReport() const { return hasReport_; }
    const Report& latest() const { return latest_; }
    const std::vector<uint32_t>& reloadedFor() const { return reloadedFor_; }
    int reports() const { return reports_; }
    const Calibration& calibrationOf(uint32_t cursor) { return calibration(cursor); }

private:
    const Calibration& calibration(uint32_t cursor) {
        auto known = calibrations_.find(cursor);
        if (known == calibrations_.end()) {
            known = calibrations_.emplace(cursor, askDriverAbout(cursor, context_)).first;
        }
        return known->second;
    }

    // The report as the README states it: x, y, z; the pressure above the active base and
    // the span from that base to the axis maximum, the base being the press mark while the
    // cursor's pressure button is down and the axis minimum otherwise; azimuth, altitude;
    // the cursor. Arithmetic on driver values wraps at 32 bits.
    std::vector<jint> expectedElements(const Packet& packet) {
        const Calibration& c = calibration(packet.pkCursor);
        const bool buttonDown = ((packet.pkButtons >> c.pressureBit) & 1u) != 0;
        const uint32_t base = buttonDown ? c.pressMark : static_cast<uint32_t>(c.axisMinimum);
        const auto pressure = static_cast<jint>(packet.pkNormalPressure - base);
        const auto span = static_cast<jint>(static_cast<uint32_t>(c.axisMaximum) - base);
        return {packet.pkX,
                packet.pkY,
                packet.pkZ,
                pressure,
                span,
                packet.pkOrientation.orAzimuth,
                packet.pkOrientation.orAltitude,
                static_cast<jint>(packet.pkCursor)};
    }

    // A reload asks wintab32 for the cursor's pressure button, button map and marks and,
    // through the context, for its device's pressure axis; with no change of cursor the
    // library asks nothing at all.
    void checkReloads(const std::string& segment, const std::vector<uint32_t>& due) {
        std::vector<uint32_t> asked;
        for (const Query& query : calls.queries) {
            if (query.index == CSR_NPBUTTON) {
                asked.push_back(query.category - WTI_CURSORS);
            }
        }
        if (asked != due) {
            failRead(segment, "calibration loaded for cursors {" + join(asked) +
                                  "}, but the cursor changed to {" + join(due) + "}");
        }
        const std::size_t queriesPerReload = 4;  // button, map, pressure axis, marks
        if (calls.queries.size() != queriesPerReload * due.size() ||
            calls.contextGets != static_cast<int>(due.size())) {
            failRead(segment, std::to_string(calls.queries.size()) + " WTInfoA and " +
                                  std::to_string(calls.contextGets) + " WTGetA calls for " +
                                  std::to_string(due.size()) + " changes of cursor");
        }
        for (const Query& query : calls.queries) {
            const bool cursorQuery = query.index == CSR_NPBUTTON || query.index == CSR_BUTTONMAP ||
                                     query.index == CSR_NPBTNMARKS;
            const bool axisQuery = query.index == DVC_NPRESSURE && query.category >= WTI_DEVICES &&
                                   query.category < WTI_CURSORS;
            if (!cursorQuery && !axisQuery) {
                failRead(segment, "unexpected WTInfoA(" + std::to_string(query.category) + ", " +
                                      std::to_string(query.index) + ") during a read");
            }
        }
        reloadedFor_.insert(reloadedFor_.end(), due.begin(), due.end());
    }

    [[noreturn]] void failRead(const std::string& segment, const std::string& what) {
        std::string batches;
        for (const Batch& batch : calls.batches) {
            batches += "\n  batch: asked " + std::to_string(batch.asked) + ", got " +
                       std::to_string(batch.returned);
            for (const Packet& packet : batch.packets) {
                batches += "\n    " + describe(packet);
            }
        }
        failCheck("segment " + segment + ", read " + std::to_string(reads_) + ": " + what +
                  batches);
    }

    const ScribixExports& scribix_;
    FakeJni& jni_;
    HCTX context_;
    std::map<uint32_t, Calibration> calibrations_;
    uint32_t lastCursor_ = kNoCursor;  // nothing examined yet, as the library starts
    std::vector<uint32_t> reloadedFor_;
    Report latest_{};
    bool hasReport_ = false;
    int reads_ = 0;
    int reports_ = 0;
};

// Where wintab32 puts a point of the virtual tablet in the context's output coordinates:
// the input extent scaled onto the output extent, y counted from the other edge (the
// context's extent minus the tablet's y).
struct Place {
    int32_t x;
    int32_t y;
};

Place placeInContext(const LOGCONTEXTA& context, int32_t x, int32_t y) {
    const auto scale = [](int64_t value, int32_t inOrigin, int32_t inExtent, int32_t outExtent) {
        return (value - inOrigin) * std::abs(static_cast<int64_t>(outExtent)) /
               std::abs(static_cast<int64_t>(inExtent));
    };
    return {static_cast<int32_t>(context.lcOutOrgX +
                                 scale(x, context.lcInOrgX, context.lcInExtX, context.lcOutExtX)),
            static_cast<int32_t>(context.lcOutOrgY + std::abs(context.lcOutExtY) -
                                 scale(y, context.lcInOrgY, context.lcInExtY, context.lcOutExtY))};
}

// What differs between the latest report and the end state of `segment`; empty when they
// agree. The X server's round trip may take 1 off a coordinate that was moving.
std::string differences(const Report& report, const Segment& segment, uint32_t cursor,
                        const Calibration& calibration, const LOGCONTEXTA& context) {
    std::string found;
    const auto differs = [&](const std::string& what) {
        if (!found.empty()) {
            found += "; ";
        }
        found += what;
    };
    const Packet& packet = report.packet;
    if (packet.pkCursor != cursor) {
        differs("cursor " + std::to_string(packet.pkCursor) + ", not " + std::to_string(cursor));
    }
    const Place place = placeInContext(context, segment.x, segment.y);
    if (std::abs(packet.pkX - place.x) > 1 || std::abs(packet.pkY - place.y) > 1) {
        differs("at " + std::to_string(packet.pkX) + "," + std::to_string(packet.pkY) + ", not " +
                std::to_string(place.x) + "," + std::to_string(place.y));
    }
    // The pen's pressure arrives scaled from its range onto the driver's axis.
    const int64_t axis = static_cast<int64_t>(calibration.axisMaximum) - calibration.axisMinimum;
    const int64_t pressure =
        calibration.axisMinimum + segment.pressure * axis / pen_tablet::kMaxPressure;
    if (std::abs(static_cast<int64_t>(packet.pkNormalPressure) - pressure) > axis / 1000) {
        differs("pressure " + std::to_string(packet.pkNormalPressure) + ", not " +
                std::to_string(pressure));
    }
    const bool buttonDown = ((packet.pkButtons >> calibration.pressureBit) & 1u) != 0;
    if (buttonDown != segment.pressureButtonDown) {
        differs(std::string("pressure button ") + (buttonDown ? "down" : "up"));
    }
    if (segment.tool == Tool::none && packet.pkButtons != 0) {
        differs("buttons " + hex(packet.pkButtons) + " out of proximity");
    }
    return found;
}

// The pen's end state once more, by a step aside and back (out of proximity: in and out
// again). When this process is held up while more than a queue of packets arrives,
// wintab32 keeps the oldest and drops the newest, the end state among them; the pen holds
// still after a segment, so nothing else would bring it.
std::vector<std::string> replayEndState(const Segment& segment, Tool lastTool) {
    if (segment.tool == Tool::none) {
        return {lastTool == Tool::eraser ? "tool eraser" : "tool pen", "leave"};
    }
    // Far enough for the input driver to pass it on: it drops a step of one unit.
    constexpr int32_t kStep = 100;
    const int32_t aside =
        segment.x + kStep <= pen_tablet::kMaxX ? segment.x + kStep : segment.x - kStep;
    const std::string y = " " + std::to_string(segment.y);
    return {"move " + std::to_string(aside) + y, "move " + std::to_string(segment.x) + y};
}

// Reads, pumping messages, until the pen has played `segment`, then until the report shows
// its end state and no packet has come for a while: that report is the segment's newest
// packet. Should wintab32 drop the end state, the pen plays it again, up to three times.
void playSegment(const Segment& segment, Tool lastTool, uint32_t cursor, PenPump& pump,
                 Checker& checker, PenState& pen, const LOGCONTEXTA& context) {
    note(std::string("segment ") + segment.name);
    SegmentIo io;
    io.send = [&](const std::vector<std::string>& lines) { pump.send(lines); };
    io.played = [&](const std::string& label) { return pump.played(label); };
    io.read = [&] { return checker.read(segment.name); };
    io.differences = [&]() -> std::string {
        if (!checker.hasReport()) {
            return "no packet yet";
        }
        return differences(checker.latest(), segment, cursor, checker.calibrationOf(cursor),
                           context);
    };
    io.pause = [&] { pump.turn(); };
    io.now = [] { return static_cast<uint64_t>(GetTickCount64()); };
    io.replay = [&] { return replayEndState(segment, lastTool); };
    io.note = note;
    const SettleTimes times{20000, 300, 3000, 3};
    const std::string failure = playSegment(segment.name, penCommands(pen, segment), io, times);
    if (!failure.empty()) {
        failCheck(std::string("segment ") + segment.name + ": " + failure +
                  (checker.hasReport() ? "\n  latest packet " + describe(checker.latest().packet)
                                       : std::string()));
    }
    note(std::string("segment ") + segment.name + " ends on " + describe(checker.latest().packet) +
         "; reported " + join(checker.latest().elements));
}

// The context wintab32 holds after initializeTablet, and the record the library handed to
// WTOpenA: wintab32's default system context but for the fields the library sets.
void checkContext(HCTX context, const LOGCONTEXTA& handedOver) {
    LOGCONTEXTA held{};
    if (driver.get(context, &held) == 0) {
        failCheck("wintab32 does not know the library's context");
    }
    std::string wrong;
    const auto expect = [&](bool ok, const std::string& what) {
        if (!ok) {
            wrong += "\n  " + what;
        }
    };
    expect(std::strncmp(held.lcName, kContextName, sizeof held.lcName) == 0,
           std::string("name \"") + std::string(held.lcName, strnlen(held.lcName, 40)) + "\"");
    expect(held.lcPktData == kPacketData, "packet data " + hex(held.lcPktData));
    expect(held.lcPktMode == 0, "packet mode " + std::to_string(held.lcPktMode));
    expect(held.lcMoveMask == 0, "move mask " + hex(held.lcMoveMask));
    expect(held.lcBtnUpMask == held.lcBtnDnMask, "button-up mask " + hex(held.lcBtnUpMask) +
                                                     " != button-down mask " +
                                                     hex(held.lcBtnDnMask));

    LOGCONTEXTA defaults{};
    driver.info(WTI_DEFSYSCTX, 0, &defaults);
    LOGCONTEXTA expected = handedOver;  // the library's own fields, the rest as wintab32's
    std::memcpy(reinterpret_cast<char*>(&expected) + offsetof(LOGCONTEXTA, lcOptions),
                reinterpret_cast<const char*>(&defaults) + offsetof(LOGCONTEXTA, lcOptions),
                sizeof defaults - offsetof(LOGCONTEXTA, lcOptions));
    expected.lcPktData = handedOver.lcPktData;
    expected.lcPktMode = handedOver.lcPktMode;
    expected.lcMoveMask = handedOver.lcMoveMask;
    expected.lcBtnUpMask = handedOver.lcBtnUpMask;
    expect(std::memcmp(&expected, &handedOver, sizeof expected) == 0,
           "the record handed to WTOpenA differs from wintab32's default system context in "
           "fields the library does not set");
    if (!wrong.empty()) {
        failCheck("the context wintab32 holds for the library is not the library's:" + wrong);
    }
    note("context held by wintab32: \"" + std::string(held.lcName) + "\", packet data " +
         hex(held.lcPktData) + ", mode 0, move mask 0, button masks " + hex(held.lcBtnDnMask));
}

// closeTablet ends the run: wintab32 gets WTClose for the library's context and closes it,
// nothing is opened in its place, and a read after it is the read error, with no call to
// wintab32 and the array untouched. An export list that bound closeTablet to another
// export's code fails one of these.
void closeAndCheck(const ScribixExports& scribix, FakeJni& jni, HCTX context) {
    const std::size_t opensBefore = calls.opened.size();
    calls.closed.clear();
    calls.closeResults.clear();
    calls.batches.clear();
    scribix.closeTablet(jni.env(), nullptr);
    if (!jni.pendingException.empty()) {
        failCheck("closeTablet left " + jni.pendingException + " pending");
    }
    if (calls.closed != std::vector<HCTX>{context}) {
        failCheck("closeTablet did not hand wintab32 WTClose for the library's context, once (" +
                  std::to_string(calls.closed.size()) + " WTClose calls)");
    }
    if (calls.closeResults != std::vector<int32_t>{WINTAB_TRUE}) {
        failCheck("wintab32 did not close the library's context");
    }
    if (calls.opened.size() != opensBefore) {
        failCheck("closeTablet opened a context");
    }

    jni.calls.clear();
    FakeIntArray array{std::vector<jint>(8, kUntouched)};
    const jboolean result = scribix.readPacket(jni.env(), nullptr, FakeJni::arrayRef(array));
    if (result != JNI_FALSE || jni.pendingException != "brelo/tablet/ScribixException" ||
        jni.pendingMessage != "Packet read error.") {
        failCheck("readPacket after closeTablet did not raise \"Packet read error.\" (pending: \"" +
                  jni.pendingException + "\", \"" + jni.pendingMessage + "\")");
    }
    if (!calls.batches.empty() || array.elements != std::vector<jint>(8, kUntouched)) {
        failCheck("readPacket after closeTablet asked wintab32 for packets or wrote the array");
    }
    jni.pendingException.clear();
    jni.pendingMessage.clear();
    note("closeTablet: WTClose of the library's context, and then \"Packet read error.\"");
}

}  // namespace

// Needed by the stand-in JNIEnv: where pointers are 8 bytes its environment lies above
// 4 GiB, so a reference kept in 32 bits fails a check instead of passing by luck.
void* highAddressBlock(std::size_t bytes) {
    void* block =
        VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
    if (block == nullptr) {
        failCheck("VirtualAlloc of the JNIEnv block failed");
    }
    return block;
}

int main() {
    PenPump pump;  // first: the thread's message queue

    HMODULE library = LoadLibraryA("scribix.dll");
    if (library == nullptr) {
        failCheck("LoadLibrary(scribix.dll) failed, error " + std::to_string(GetLastError()));
    }
    HMODULE wintab32 = loadedWintab32();
    routeImportsThroughRecorders(library, wintab32);
    const ScribixExports scribix = scribixExportsOf(library);
    FakeJni jni;

    if (scribix.tabletAvailable(jni.env(), nullptr) != JNI_TRUE) {
        failCheck("tabletAvailable is false beside Wine's wintab32");
    }
    scribix.initializeTablet(jni.env(), nullptr);
    if (!jni.pendingException.empty() || calls.openedContexts.size() != 1 ||
        calls.openedContexts[0] == nullptr) {
        failCheck("initializeTablet did not open a context (" + jni.pendingMessage + ")");
    }
    const HCTX context = calls.openedContexts[0];
    checkContext(context, calls.opened[0]);
    LOGCONTEXTA held{};
    driver.get(context, &held);

    const uint32_t stylus = cursorNamed("stylus");
    const uint32_t eraser = cursorNamed("eraser");
    Checker checker(scribix, jni, context);
    PenState pen;
    pump.turn();  // wintab32's XInput selection reaches the X server before the pen moves
    // A frame every 8 ms: each read then finds a packet or two, far from the 10 that
    // wintab32's queue holds.
    pump.send({"frame-ms 8"});
    Tool lastTool = Tool::none;
    uint32_t cursor = stylus;
    for (const Segment& segment : kSegments) {
        if (segment.tool != Tool::none) {
            lastTool = segment.tool;
            cursor = segment.tool == Tool::stylus ? stylus : eraser;
        }
        playSegment(segment, lastTool, cursor, pump, checker, pen, held);
    }

    const std::vector<uint32_t> cursorChanges{stylus, eraser, stylus};
    if (checker.reloadedFor() != cursorChanges) {
        failCheck("calibration loaded for cursors {" + join(checker.reloadedFor()) +
                  "}, not for the stylus, the eraser and the stylus again");
    }

    closeAndCheck(scribix, jni, context);
    note("PASS: " + std::to_string(std::size(kSegments)) + " segments, " +
         std::to_string(checker.reports()) + " reports, each the newest packet under the " +
         "pressure rule; calibration loaded for cursors " + join(checker.reloadedFor()));
    return 0;
}
