// The X Input driver's one state record: its picture of the X server's pen tools, the
// flags that say what must be asked of the server again, and the packets not yet taken.
// The tool model (xi_tools.h) keeps it current; the Wintab answers (xi_wintab.h) read it.
#pragma once

#include <cstdint>

#include "wintab.h"
#include "xi_wire.h"

namespace xinput {

constexpr int kMaxTablets = 16;
constexpr int kPacketQueueCapacity = 64;

// Who decides that a tool's tip is down, which sets its press marks.
enum class TipSource : uint8_t {
    inputDriver,  // the X input driver, at a pressure threshold of its own (the wacom driver)
    compositor,   // a Wayland compositor, before Xwayland gets the pen: at any pressure
};

// In the order of their cursor numbers: tablet k's puck is cursor 3k, its stylus 3k + 1
// and its eraser 3k + 2.
enum ToolRole : int { rolePuck, roleStylus, roleEraser, toolRoleCount };

// A puck, stylus or eraser of one tablet. It keeps its cursor number for as long as the
// connection lasts, whichever device serves it.
struct Tool {
    bool known;    // seen on this connection: it answers cursor queries
    bool present;  // a device serves it now
    uint16_t deviceId;
    CoordinateSource coordinates;  // which values of its raw events it reads
    TipSource tip;                 // who puts its tip down: what its press marks are
    bool proximityClass;           // its device sends XI 1 proximity events
    AxisRange axes[penAxisCount];
    int32_t values[penAxisCount];    // the newest value of each axis
    uint32_t heldButtons;            // bit p: X button p + 1 (physical) held
    uint8_t buttonMap[kMaxButtons];  // X's map: logical number of physical p + 1, 0 none
    uint8_t buttonMapLength;         // buttons past it map to themselves
    bool thresholdKnown;
    int32_t pressureThreshold;  // "Wacom Pressure Threshold"
    bool inProximity;
    // Set by events, each cleared by the apply of its reply (xi_tools.h).
    bool mapChanged;        // the button map must be read again
    bool thresholdChanged;  // and the threshold
};

struct Tablet {
    char name[kNameCapacity];  // the devices' name without its tool word (tabletNameOf)
    Tool tools[toolRoleCount];
};

// An XI 1 proximity event whose device-valuator events have not all come yet.
struct PendingProximity {
    bool active;
    bool entering;
    int tablet;
    int role;
};

struct DriverState {
    uint32_t atoms[knownAtomCount];
    ExtensionCodes codes;
    int32_t screenWidth;  // pixels, of the screen the driver's connection uses
    int32_t screenHeight;
    Tablet tablets[kMaxTablets];
    int tabletCount;
    PendingProximity pending;
    bool rescanNeeded;                   // the device hierarchy changed; applyScan clears it
    PACKET queue[kPacketQueueCapacity];  // converted, not yet taken; a ring
    int queueHead;
    int queueLength;
};

}  // namespace xinput
