// The pen tools, kept current from scans, replies and events.
#include "xi_tools.h"

#include <strings.h>

#include <cstring>

#include "xi_wintab.h"

namespace xinput {

namespace {

// Case aside, the `length` bytes at `word` are `lowerWord`.
bool sameWord(const char* word, size_t length, const char* lowerWord) {
    return length == std::strlen(lowerWord) && strncasecmp(word, lowerWord, length) == 0;
}

// The last words of a name that name a tool; any other pen device draws like a stylus.
struct ToolWord {
    const char* word;
    ToolRole role;
};
constexpr ToolWord kToolWords[] = {
    {"stylus", roleStylus},  // the wacom driver's "<tablet> stylus", Xwayland's "… stylus:N"
    {"eraser", roleEraser},
    {"cursor", rolePuck},  // the wacom driver's and Xwayland's name for a puck
};

// Where the parts of a device name lie: trailing spaces aside, an optional seat suffix
// ":<digits>" at the end, and the last space-separated word before it.
struct NameParts {
    size_t wordStart;
    size_t wordEnd;
    size_t end;  // of the name without trailing spaces; the suffix is wordEnd..end
};

NameParts nameParts(const char* name) {
    NameParts parts{};
    parts.end = std::strlen(name);
    while (parts.end > 0 && name[parts.end - 1] == ' ') {
        --parts.end;
    }
    size_t digits = parts.end;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
        --digits;
    }
    const bool seatSuffix = digits < parts.end && digits > 0 && name[digits - 1] == ':';
    parts.wordEnd = seatSuffix ? digits - 1 : parts.end;
    parts.wordStart = parts.wordEnd;
    while (parts.wordStart > 0 && name[parts.wordStart - 1] != ' ') {
        --parts.wordStart;
    }
    return parts;
}

const ToolWord* toolWordOf(const char* name, const NameParts& parts) {
    for (const ToolWord& tool : kToolWords) {
        if (sameWord(name + parts.wordStart, parts.wordEnd - parts.wordStart, tool.word)) {
            return &tool;
        }
    }
    return nullptr;
}

void queuePacket(DriverState& state, const PACKET& packet) {
    // The drain converts events only while the queue is empty, so it never fills there;
    // fed without a drain, the queue keeps the newest packets, as a driver's queue would.
    if (state.queueLength == kPacketQueueCapacity) {
        state.queueHead = (state.queueHead + 1) % kPacketQueueCapacity;
        --state.queueLength;
    }
    state.queue[(state.queueHead + state.queueLength) % kPacketQueueCapacity] = packet;
    ++state.queueLength;
}

// The packet that says a tool left: at its last position, with no button held and no
// pressure (which stays 0 until the tool reports again).
void leaveProximity(DriverState& state, Tool& tool, int tablet, int role) {
    tool.inProximity = false;
    tool.heldButtons = 0;
    tool.values[axisPressure] = 0;
    queuePacket(state, packetOf(tool, tablet, role));
}

bool locateTool(const DriverState& state, uint16_t deviceId, int& tablet, int& role) {
    for (int t = 0; t < state.tabletCount; ++t) {
        for (int r = 0; r < toolRoleCount; ++r) {
            const Tool& tool = state.tablets[t].tools[r];
            if (tool.present && tool.deviceId == deviceId) {
                tablet = t;
                role = r;
                return true;
            }
        }
    }
    return false;
}

void storeValuator(Tool& tool, uint32_t valuator, int32_t value) {
    for (int axis = 0; axis < penAxisCount; ++axis) {
        if (tool.axes[axis].present && tool.axes[axis].valuator == valuator) {
            tool.values[axis] = value;
        }
    }
}

// Each raw event arrives from the slave device and again from its master; only the
// slave's (device = source) is kept. The valuator mask may be sparse: an axis left out
// keeps its last value.
void applyRawEvent(DriverState& state, const WireEvent& event) {
    int tablet = 0;
    int role = 0;
    if (event.device != event.source || !locateTool(state, event.device, tablet, role)) {
        return;
    }
    Tool& tool = state.tablets[tablet].tools[role];
    RawValues values = event.raw;
    uint32_t valuator = 0;
    int32_t value = 0;
    while (nextRawValue(values, tool.coordinates, valuator, value)) {
        storeValuator(tool, valuator, value);
    }
    // Raw button numbers are physical: the device's button map is applied per packet.
    if (event.detail >= 1 && event.detail <= kMaxButtons) {
        const uint32_t bit = 1u << (event.detail - 1);
        if (event.kind == EventKind::rawButtonPress) {
            tool.heldButtons |= bit;
        } else if (event.kind == EventKind::rawButtonRelease) {
            tool.heldButtons &= ~bit;
        }
    }
    tool.inProximity = true;
    queuePacket(state, packetOf(tool, tablet, role));
}

// The proximity change completes with the last of its device-valuator events.
void applyProximity(DriverState& state, const WireEvent& event) {
    int tablet = 0;
    int role = 0;
    if (!locateTool(state, event.device, tablet, role)) {
        return;
    }
    state.pending = PendingProximity{true, event.kind == EventKind::proximityIn, tablet, role};
    if (!event.moreFollow) {
        finishProximity(state);
    }
}

void applyDeviceValuator(DriverState& state, const WireEvent& event) {
    int tablet = 0;
    int role = 0;
    const bool forPending = state.pending.active && locateTool(state, event.device, tablet, role) &&
                            tablet == state.pending.tablet && role == state.pending.role;
    if (!forPending) {
        finishProximity(state);
    }
    if (Tool* tool = findTool(state, event.device)) {
        for (int i = 0; i < event.valueCount; ++i) {
            storeValuator(*tool, uint32_t{event.firstValuator} + static_cast<uint32_t>(i),
                          event.values[i]);
        }
    }
    if (forPending && !event.moreFollow) {
        finishProximity(state);
    }
}

}  // namespace

void resetState(DriverState& state) {
    std::memset(&state, 0, sizeof state);
}

DeviceKind deviceKind(const ScannedDevice& device, const uint32_t* atoms) {
    DeviceKind kind{false, roleStylus, CoordinateSource::inputDriver, TipSource::inputDriver};
    kind.pen = device.slavePointer && device.enabled && device.axes[axisX].present &&
               device.axes[axisY].present && device.axes[axisPressure].present;
    kind.role = toolNameRole(device.name);
    if (isXwaylandDevice(device.name)) {
        // Raw x and y are pixels of the X screen (Xwayland queues the compositor's positions
        // as desktop coordinates); the processed ones are those scaled into the advertised
        // ranges (pixel × 262144 / the screen's size). Those, rather than a context in
        // pixels: they keep the fraction of a pixel the compositor sends (1/256 of one at
        // 1024 pixels across), they follow a transformation matrix as the X pointer does,
        // and the default context keeps one rule on both servers, the valuator ranges.
        kind.coordinates = CoordinateSource::transformed;
        kind.tip = TipSource::compositor;
    } else if (device.typeAtom != 0 && device.typeAtom == atoms[atomEraserType]) {
        kind.role = roleEraser;
    } else if (device.typeAtom != 0 && device.typeAtom == atoms[atomStylusType]) {
        kind.role = roleStylus;
    }
    return kind;
}

bool scanHasPen(const Scan& scan, const uint32_t* atoms) {
    for (int i = 0; i < scan.count; ++i) {
        if (deviceKind(scan.devices[i], atoms).pen) {
            return true;
        }
    }
    return false;
}

bool isXwaylandDevice(const char* deviceName) {
    return std::strncmp(deviceName, "xwayland-", 9) == 0;
}

ToolRole toolNameRole(const char* deviceName) {
    const ToolWord* tool = toolWordOf(deviceName, nameParts(deviceName));
    return tool != nullptr ? tool->role : roleStylus;
}

void tabletNameOf(const char* deviceName, char (&tabletName)[kNameCapacity]) {
    const NameParts parts = nameParts(deviceName);
    std::memset(tabletName, 0, sizeof tabletName);
    size_t kept = parts.end;
    size_t suffixStart = parts.end;
    if (toolWordOf(deviceName, parts) != nullptr) {
        kept = parts.wordStart;
        while (kept > 0 && deviceName[kept - 1] == ' ') {
            --kept;
        }
        suffixStart = parts.wordEnd;
    }
    // Within the capacity: the name, without the word, is no longer than the name.
    size_t length = 0;
    for (size_t i = 0; i < kept && length < kNameCapacity - 1; ++i) {
        tabletName[length++] = deviceName[i];
    }
    for (size_t i = suffixStart; i < parts.end && length < kNameCapacity - 1; ++i) {
        tabletName[length++] = deviceName[i];
    }
}

int toolEventClasses(const Tool& tool, const ExtensionCodes& codes,
                     uint32_t (&classes)[kMaxToolEventClasses]) {
    int count = 0;
    if (tool.proximityClass) {
        classes[count++] = eventClass(codes, tool.deviceId, xiOneProximityIn);
        classes[count++] = eventClass(codes, tool.deviceId, xiOneProximityOut);
    }
    classes[count++] = eventClass(codes, tool.deviceId, xiOneDeviceMappingNotify);
    return count;
}

void applyScan(DriverState& state, const Scan& scan) {
    state.rescanNeeded = false;
    if (!scan.received) {
        return;  // the query failed (the server went away): the picture stays as it was
    }
    bool claimed[kMaxTablets][toolRoleCount] = {};
    for (int i = 0; i < scan.count; ++i) {
        const ScannedDevice& device = scan.devices[i];
        const DeviceKind kind = deviceKind(device, state.atoms);
        bool listedBefore = false;  // a server that lists a device twice: the first counts
        for (int j = 0; j < i && !listedBefore; ++j) {
            listedBefore =
                scan.devices[j].id == device.id && deviceKind(scan.devices[j], state.atoms).pen;
        }
        if (!kind.pen || listedBefore) {
            continue;
        }
        const ToolRole role = kind.role;
        char name[kNameCapacity];
        tabletNameOf(device.name, name);
        // The first tablet of that name whose tool of this role no device has taken in
        // this scan: two tablets of one model have the same names.
        int tablet = 0;
        while (tablet < state.tabletCount &&
               (claimed[tablet][role] || std::strcmp(state.tablets[tablet].name, name) != 0)) {
            ++tablet;
        }
        if (tablet == state.tabletCount) {
            if (state.tabletCount == kMaxTablets) {
                continue;
            }
            Tablet& added = state.tablets[state.tabletCount++];
            std::memset(&added, 0, sizeof added);
            std::memcpy(added.name, name, sizeof name);
        }
        claimed[tablet][role] = true;
        Tool& tool = state.tablets[tablet].tools[role];
        if (!tool.present || tool.deviceId != device.id) {
            // Another device than before: the old one went, and nothing the new one holds
            // is known yet.
            if (tool.present && tool.inProximity) {
                leaveProximity(state, tool, tablet, role);
            }
            tool.heldButtons = 0;
            tool.inProximity = false;
            tool.buttonMapLength = 0;
            tool.thresholdKnown = false;
        }
        tool.known = true;
        tool.present = true;
        tool.deviceId = device.id;
        tool.coordinates = kind.coordinates;
        tool.tip = kind.tip;
        tool.proximityClass = device.proximityClass;
        std::memcpy(tool.axes, device.axes, sizeof tool.axes);
        tool.mapChanged = true;
        tool.thresholdChanged = true;
    }
    for (int tablet = 0; tablet < state.tabletCount; ++tablet) {
        for (int role = 0; role < toolRoleCount; ++role) {
            Tool& tool = state.tablets[tablet].tools[role];
            if (!tool.present || claimed[tablet][role]) {
                continue;
            }
            // Gone or disabled: it stops, and a program polling it sees it leave.
            tool.present = false;
            tool.mapChanged = false;
            tool.thresholdChanged = false;
            if (tool.inProximity) {
                leaveProximity(state, tool, tablet, role);
            }
            if (state.pending.active && state.pending.tablet == tablet &&
                state.pending.role == role) {
                state.pending.active = false;
            }
        }
    }
}

void applyButtonMap(Tool& tool, const ButtonMapReply& reply) {
    tool.mapChanged = false;
    if (!reply.received) {
        return;
    }
    std::memcpy(tool.buttonMap, reply.map, reply.length);
    tool.buttonMapLength = reply.length;
}

void applyPressureThreshold(Tool& tool, const IntegerPropertyReply& reply) {
    tool.thresholdChanged = false;
    tool.thresholdKnown = reply.present;
    if (reply.present) {
        tool.pressureThreshold = reply.value;
    }
}

void applyEvent(DriverState& state, const WireEvent& event) {
    if (event.kind == EventKind::none) {
        return;
    }
    if (event.kind == EventKind::deviceValuator) {
        applyDeviceValuator(state, event);
        return;
    }
    // Anything but a device-valuator event ends the wait for one.
    finishProximity(state);
    switch (event.kind) {
        case EventKind::rawMotion:
        case EventKind::rawButtonPress:
        case EventKind::rawButtonRelease: applyRawEvent(state, event); break;
        case EventKind::proximityIn:
        case EventKind::proximityOut: applyProximity(state, event); break;
        case EventKind::buttonMapChanged:
            if (Tool* tool = findTool(state, event.device)) {
                tool->mapChanged = true;
            }
            break;
        case EventKind::propertyChanged: {
            const uint32_t threshold = state.atoms[atomPressureThreshold];
            Tool* tool = findTool(state, event.device);
            if (threshold != 0 && event.property == threshold && tool != nullptr) {
                tool->thresholdChanged = true;
            }
            break;
        }
        // Devices came, went, or were enabled or disabled; ids are reused, so every device
        // is looked at again.
        case EventKind::hierarchyChanged: state.rescanNeeded = true; break;
        default: break;
    }
}

void finishProximity(DriverState& state) {
    if (!state.pending.active) {
        return;
    }
    state.pending.active = false;
    Tool* tool = toolAt(state, state.pending.tablet, state.pending.role);
    if (tool == nullptr || !tool->present) {
        return;
    }
    if (state.pending.entering) {
        // Coming in holds no button yet; the first motion makes the first packet.
        tool->inProximity = true;
        tool->heldButtons = 0;
    } else {
        leaveProximity(state, *tool, state.pending.tablet, state.pending.role);
    }
}

int32_t takePackets(DriverState& state, PACKET* out, int32_t capacity) {
    int32_t taken = 0;
    while (taken < capacity && state.queueLength > 0) {
        out[taken++] = state.queue[state.queueHead];
        state.queueHead = (state.queueHead + 1) % kPacketQueueCapacity;
        --state.queueLength;
    }
    return taken;
}

Tool* toolAt(DriverState& state, int tablet, int role) {
    if (tablet < 0 || tablet >= state.tabletCount || role < 0 || role >= toolRoleCount) {
        return nullptr;
    }
    return &state.tablets[tablet].tools[role];
}

Tool* findTool(DriverState& state, uint16_t deviceId) {
    int tablet = 0;
    int role = 0;
    return locateTool(state, deviceId, tablet, role) ? &state.tablets[tablet].tools[role] : nullptr;
}

bool hasTablet(const DriverState& state) {
    for (int tablet = 0; tablet < state.tabletCount; ++tablet) {
        for (const Tool& tool : state.tablets[tablet].tools) {
            if (tool.present) {
                return true;
            }
        }
    }
    return false;
}

bool refreshNeeded(const DriverState& state) {
    if (state.rescanNeeded) {
        return true;
    }
    for (int tablet = 0; tablet < state.tabletCount; ++tablet) {
        for (const Tool& tool : state.tablets[tablet].tools) {
            if (tool.mapChanged || tool.thresholdChanged) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace xinput
