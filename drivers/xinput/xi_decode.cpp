// Decoding what the X server says into tools and Wintab packets. The wire layouts are
// XCB's own structures; every variable part is checked against the bytes received.
#include "xi_decode.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <bit>
#include <cstring>

#include "pen_orientation.h"

namespace xinput {

const char* const kKnownAtomNames[knownAtomCount] = {
    "Abs X",      "Abs Y",  "Abs Pressure", "Abs Tilt X",
    "Abs Tilt Y", "STYLUS", "ERASER",       "Wacom Pressure Threshold",
};

namespace {

// The axis labels are the first atoms, in the order of the axes.
static_assert(int{atomAbsX} == int{axisX} && int{atomAbsY} == int{axisY} &&
              int{atomAbsPressure} == int{axisPressure} && int{atomAbsTiltX} == int{axisTiltX} &&
              int{atomAbsTiltY} == int{axisTiltY});

// Without the wacom driver's threshold, the press mark is where that driver's default
// threshold (26 of its 2048 pressure steps) puts it on this axis, and the release mark
// 1/128 of the axis lower: on the wacom driver's axis of 0..65536 that is 832 and 320,
// which is what T = 32 × threshold and T - 512 give with the default threshold.
constexpr int64_t kDefaultThreshold = 26;
constexpr int64_t kThresholdSteps = 2048;
// With the threshold known: press at 32 × threshold, release 512 lower (measured on
// xf86-input-wacom, whose pressure axis is its 2048 steps times 32).
constexpr int64_t kPressPerThreshold = 32;
constexpr int64_t kReleaseBelowPress = 512;

template <typename Record>
bool readRecord(const uint8_t* bytes, size_t size, size_t offset, Record& record) {
    if (bytes == nullptr || offset > size || size - offset < sizeof record) {
        return false;
    }
    std::memcpy(&record, bytes + offset, sizeof record);
    return true;
}

uint32_t read32(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

int32_t clampToInt32(int64_t value) {
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    return value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

uint32_t clampToUint32(int64_t value) {
    if (value > int64_t{UINT32_MAX}) {
        return UINT32_MAX;
    }
    return value < 0 ? 0 : static_cast<uint32_t>(value);
}

// An FP3232 value (signed integral part, then a fraction of 2^32), rounded.
int32_t fixedToInt(const uint8_t* bytes) {
    const auto integral = static_cast<int32_t>(read32(bytes));
    const uint32_t fraction = read32(bytes + 4);
    return clampToInt32(int64_t{integral} + (fraction >= 0x80000000u ? 1 : 0));
}
int32_t fixedToInt(const xcb_input_fp3232_t& value) {
    return clampToInt32(int64_t{value.integral} + (value.frac >= 0x80000000u ? 1 : 0));
}

char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameWord(const char* word, size_t length, const char* lowerWord) {
    if (length != std::strlen(lowerWord)) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (lowerCase(word[i]) != lowerWord[i]) {
            return false;
        }
    }
    return true;
}

// The last space-separated word of a name, trailing spaces ignored.
void lastWord(const char* name, size_t& start, size_t& length) {
    size_t end = std::strlen(name);
    while (end > 0 && name[end - 1] == ' ') {
        --end;
    }
    start = end;
    while (start > 0 && name[start - 1] != ' ') {
        --start;
    }
    length = end - start;
}

void copyName(char (&to)[kNameCapacity], const char* from, size_t length) {
    const size_t kept = length < kNameCapacity - 1 ? length : kNameCapacity - 1;
    std::memset(to, 0, sizeof to);
    std::memcpy(to, from, kept);
}

void queuePacket(DriverState& state, const WintabPacket& packet) {
    // The drain converts events only while the queue is empty, so it never fills there;
    // fed without a drain, the queue keeps the newest packets, as a driver's queue would.
    if (state.queueLength == kPacketQueueCapacity) {
        state.queueHead = (state.queueHead + 1) % kPacketQueueCapacity;
        --state.queueLength;
    }
    state.queue[(state.queueHead + state.queueLength) % kPacketQueueCapacity] = packet;
    ++state.queueLength;
}

// A tilt value as an angle in radians. Ranges that hold 0 are signed angles; others
// (0..127, say) are taken as centred on their middle. Without a resolution, one unit is
// one degree (the wacom driver's 57 per radian is about that).
double tiltAngle(const AxisRange& axis, int32_t value) {
    constexpr double kPi = 3.14159265358979323846;
    const double centre = axis.minimum <= 0 && axis.maximum >= 0
                              ? 0.0
                              : (static_cast<double>(axis.minimum) + axis.maximum) / 2;
    const double units = value - centre;
    return axis.resolution > 0 ? units / axis.resolution : units * kPi / 180;
}

WintabPacket packetOf(const Tool& tool, int tablet, int role) {
    WintabPacket packet{};
    packet.pkCursor = cursorNumber(tablet, role);
    packet.pkButtons = logicalButtons(tool);
    // x as the tablet reports it, from the axis minimum; y flipped, since Wintab's y grows
    // upward and X's downward.
    packet.pkX = clampToInt32(int64_t{tool.values[axisX]} - tool.axes[axisX].minimum);
    packet.pkY = clampToInt32(int64_t{tool.axes[axisY].maximum} - tool.values[axisY]);
    packet.pkZ = 0;
    // In the pressure valuator's own units, whose range DVC_NPRESSURE gives.
    packet.pkNormalPressure = static_cast<uint32_t>(tool.values[axisPressure]);
    const double tiltX = tool.axes[axisTiltX].present
                             ? tiltAngle(tool.axes[axisTiltX], tool.values[axisTiltX])
                             : 0.0;
    const double tiltY = tool.axes[axisTiltY].present
                             ? tiltAngle(tool.axes[axisTiltY], tool.values[axisTiltY])
                             : 0.0;
    packet.pkOrientation = penOrientation(tiltX, tiltY, role == roleEraser);
    return packet;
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

// XI 2 RawMotion, RawButtonPress, RawButtonRelease. Each arrives from the slave device and
// again from its master; only the slave's (device = source) is kept. The valuator mask
// may be sparse: an axis left out keeps its last value. Values are the driver's own
// (axisvalues_raw), not those the device's transformation matrix made.
void decodeRawEvent(DriverState& state, const uint8_t* event, size_t bytes) {
    xcb_input_raw_button_press_event_t head;
    if (!readRecord(event, bytes, 0, head) || head.deviceid != head.sourceid) {
        return;
    }
    int tablet = 0;
    int role = 0;
    if (!locateTool(state, head.deviceid, tablet, role)) {
        return;
    }
    // After the header: the mask (valuators_len words), then one FP3232 per set bit of
    // transformed values, then as many raw values.
    const size_t available = bytes - sizeof head;
    const uint8_t* mask = event + sizeof head;
    const size_t maskBytes = size_t{head.valuators_len} * 4;
    if (maskBytes > available) {
        return;
    }
    size_t valueCount = 0;
    for (size_t word = 0; word < head.valuators_len; ++word) {
        valueCount += static_cast<size_t>(std::popcount(read32(mask + word * 4)));
    }
    if (valueCount * 16 > available - maskBytes) {
        return;
    }
    Tool& tool = state.tablets[tablet].tools[role];
    const uint8_t* rawValues = mask + maskBytes + valueCount * 8;
    size_t index = 0;
    for (size_t word = 0; word < head.valuators_len; ++word) {
        uint32_t bits = read32(mask + word * 4);
        while (bits != 0) {
            const auto bit = static_cast<uint32_t>(std::countr_zero(bits));
            bits &= bits - 1;
            const uint32_t valuator = static_cast<uint32_t>(word) * 32 + bit;
            storeValuator(tool, valuator, fixedToInt(rawValues + index * 8));
            ++index;
        }
    }
    // Raw button numbers are physical: the device's button map is applied per packet.
    if (head.detail >= 1 && head.detail <= kMaxButtons) {
        const uint32_t bit = 1u << (head.detail - 1);
        if (head.event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            tool.heldButtons |= bit;
        } else if (head.event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
            tool.heldButtons &= ~bit;
        }
    }
    tool.inProximity = true;
    queuePacket(state, packetOf(tool, tablet, role));
}

void decodePropertyEvent(DriverState& state, const uint8_t* event, size_t bytes) {
    xcb_input_property_event_t head;
    const uint32_t threshold = state.atoms[atomPressureThreshold];
    if (!readRecord(event, bytes, 0, head) || threshold == 0 || head.property != threshold) {
        return;
    }
    if (Tool* tool = findTool(state, head.deviceid)) {
        tool->thresholdChanged = true;
    }
}

void decodeGenericEvent(DriverState& state, const uint8_t* event, size_t bytes) {
    xcb_ge_generic_event_t head;
    if (!readRecord(event, bytes, 0, head) || head.extension != state.xinputOpcode ||
        state.xinputOpcode == 0) {
        return;
    }
    switch (head.event_type) {
        case XCB_INPUT_RAW_MOTION:
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE: decodeRawEvent(state, event, bytes); break;
        // Devices came, went, or were enabled or disabled; ids are reused, so every
        // device is looked at again.
        case XCB_INPUT_HIERARCHY: state.rescanNeeded = true; break;
        case XCB_INPUT_PROPERTY: decodePropertyEvent(state, event, bytes); break;
        default: break;
    }
}

// XI 1 proximity events carry no values themselves: when the device id's top bit is set,
// device-valuator events with them follow, and the proximity change completes with the
// last of those.
void decodeProximity(DriverState& state, const uint8_t* event, size_t bytes, bool entering) {
    xcb_input_proximity_in_event_t head;
    if (!readRecord(event, bytes, 0, head)) {
        return;
    }
    int tablet = 0;
    int role = 0;
    if (!locateTool(state, static_cast<uint16_t>(head.device_id & 0x7F), tablet, role)) {
        return;
    }
    state.pending = PendingProximity{true, entering, tablet, role};
    if ((head.device_id & XCB_INPUT_MORE_EVENTS_MASK_MORE_EVENTS) == 0) {
        finishProximity(state);
    }
}

void decodeDeviceValuator(DriverState& state, const uint8_t* event, size_t bytes) {
    xcb_input_device_valuator_event_t head;
    if (!readRecord(event, bytes, 0, head)) {
        return;
    }
    const auto deviceId = static_cast<uint16_t>(head.device_id & 0x7F);
    int tablet = 0;
    int role = 0;
    const bool forPending = state.pending.active && locateTool(state, deviceId, tablet, role) &&
                            tablet == state.pending.tablet && role == state.pending.role;
    if (!forPending) {
        finishProximity(state);
    }
    if (Tool* tool = findTool(state, deviceId)) {
        // At most six values fit in the event, whatever its count says.
        const int count = head.num_valuators < 6 ? head.num_valuators : 6;
        for (int i = 0; i < count; ++i) {
            storeValuator(*tool, uint32_t{head.first_valuator} + static_cast<uint32_t>(i),
                          head.valuators[i]);
        }
    }
    if (forPending && (head.device_id & XCB_INPUT_MORE_EVENTS_MASK_MORE_EVENTS) == 0) {
        finishProximity(state);
    }
}

void decodeMappingNotify(DriverState& state, const uint8_t* event, size_t bytes) {
    xcb_input_device_mapping_notify_event_t head;
    if (!readRecord(event, bytes, 0, head) || head.request != XCB_MAPPING_POINTER) {
        return;
    }
    if (Tool* tool = findTool(state, head.device_id)) {
        tool->mapChanged = true;
    }
}

}  // namespace

void resetState(DriverState& state) {
    std::memset(&state, 0, sizeof state);
}

bool parseDeviceQuery(const uint8_t* reply, size_t bytes, const uint32_t* atoms, Scan& scan) {
    scan.count = 0;
    xcb_input_xi_query_device_reply_t head;
    if (!readRecord(reply, bytes, 0, head)) {
        return false;
    }
    size_t offset = sizeof head;
    for (int i = 0; i < head.num_infos; ++i) {
        xcb_input_xi_device_info_t info;
        if (!readRecord(reply, bytes, offset, info)) {
            break;
        }
        const size_t nameAt = offset + sizeof info;
        const size_t classesAt = nameAt + (size_t{info.name_len} + 3) / 4 * 4;
        if (classesAt > bytes) {
            break;
        }
        ScannedDevice device{};
        device.id = info.deviceid;
        device.use = info.type;
        device.enabled = info.enabled != 0;
        copyName(device.name, reinterpret_cast<const char*>(reply + nameAt), info.name_len);

        size_t classAt = classesAt;
        bool whole = true;
        for (int c = 0; c < info.num_classes; ++c) {
            uint16_t header[2];  // type, length in 4-byte units
            if (!readRecord(reply, bytes, classAt, header) || header[1] == 0 ||
                size_t{header[1]} * 4 > bytes - classAt) {
                whole = false;
                break;
            }
            xcb_input_valuator_class_t valuator;
            if (header[0] == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR &&
                size_t{header[1]} * 4 >= sizeof valuator &&
                readRecord(reply, bytes, classAt, valuator)) {
                for (int label = 0; label < penAxisCount; ++label) {
                    AxisRange& axis = device.axes[label];
                    const int32_t minimum = fixedToInt(valuator.min);
                    const int32_t maximum = fixedToInt(valuator.max);
                    if (atoms[label] != 0 && valuator.label == atoms[label] && !axis.present &&
                        minimum <= maximum) {
                        axis =
                            AxisRange{true, valuator.number, minimum, maximum, valuator.resolution};
                    }
                }
            }
            classAt += size_t{header[1]} * 4;
        }
        if (!whole) {
            break;  // the rest of the reply cannot be found
        }
        offset = classAt;
        if (scan.count < kMaxScannedDevices) {
            scan.devices[scan.count++] = device;
        }
    }
    return true;
}

void parseDeviceTypes(const uint8_t* reply, size_t bytes, Scan& scan) {
    xcb_input_list_input_devices_reply_t head;
    if (!readRecord(reply, bytes, 0, head)) {
        return;
    }
    for (size_t i = 0; i < head.devices_len; ++i) {
        xcb_input_device_info_t info;
        if (!readRecord(reply, bytes, sizeof head + i * sizeof info, info)) {
            return;
        }
        for (int d = 0; d < scan.count; ++d) {
            if (scan.devices[d].id == info.device_id) {
                scan.devices[d].typeAtom = info.device_type;
            }
        }
    }
}

void applyButtonMap(Tool& tool, const uint8_t* reply, size_t bytes) {
    xcb_input_get_device_button_mapping_reply_t head;
    if (!readRecord(reply, bytes, 0, head)) {
        return;
    }
    size_t length = head.map_size;
    if (length > bytes - sizeof head) {
        length = bytes - sizeof head;
    }
    if (length > kMaxButtons) {
        length = kMaxButtons;
    }
    std::memcpy(tool.buttonMap, reply + sizeof head, length);
    tool.buttonMapLength = static_cast<uint8_t>(length);
}

void applyPressureThreshold(Tool& tool, const uint8_t* reply, size_t bytes) {
    tool.thresholdKnown = false;
    xcb_input_xi_get_property_reply_t head;
    // Type None: the device has no such property.
    if (!readRecord(reply, bytes, 0, head) || head.type == XCB_NONE || head.num_items == 0) {
        return;
    }
    const uint8_t* item = reply + sizeof head;
    const size_t left = bytes - sizeof head;
    if (head.format == 32 && left >= 4) {
        tool.pressureThreshold = static_cast<int32_t>(read32(item));
    } else if (head.format == 16 && left >= 2) {
        int16_t value;
        std::memcpy(&value, item, sizeof value);
        tool.pressureThreshold = value;
    } else if (head.format == 8 && left >= 1) {
        tool.pressureThreshold = static_cast<int8_t>(item[0]);
    } else {
        return;
    }
    tool.thresholdKnown = true;
}

bool isPenDevice(const ScannedDevice& device) {
    const bool slavePointer = device.use == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER ||
                              device.use == XCB_INPUT_DEVICE_TYPE_FLOATING_SLAVE;
    return slavePointer && device.enabled && device.axes[axisX].present &&
           device.axes[axisY].present && device.axes[axisPressure].present;
}

bool scanHasPen(const Scan& scan) {
    for (int i = 0; i < scan.count; ++i) {
        if (isPenDevice(scan.devices[i])) {
            return true;
        }
    }
    return false;
}

ToolRole toolRoleOf(const ScannedDevice& device, const uint32_t* atoms) {
    if (device.typeAtom != 0 && device.typeAtom == atoms[atomEraserType]) {
        return roleEraser;
    }
    if (device.typeAtom != 0 && device.typeAtom == atoms[atomStylusType]) {
        return roleStylus;
    }
    size_t start = 0;
    size_t length = 0;
    lastWord(device.name, start, length);
    // Any other pen device draws like a stylus.
    return sameWord(device.name + start, length, "eraser") ? roleEraser : roleStylus;
}

void tabletNameOf(const char* deviceName, char (&tabletName)[kNameCapacity]) {
    size_t start = 0;
    size_t length = 0;
    lastWord(deviceName, start, length);
    size_t kept = start + length;
    if (sameWord(deviceName + start, length, "stylus") ||
        sameWord(deviceName + start, length, "eraser")) {
        kept = start;
        while (kept > 0 && deviceName[kept - 1] == ' ') {
            --kept;
        }
    }
    copyName(tabletName, deviceName, kept);
}

void applyScan(DriverState& state, const Scan& scan) {
    state.rescanNeeded = false;
    bool claimed[kMaxTablets][toolRoleCount] = {};
    for (int i = 0; i < scan.count; ++i) {
        const ScannedDevice& device = scan.devices[i];
        bool listedBefore = false;  // a server that lists a device twice: the first counts
        for (int j = 0; j < i && !listedBefore; ++j) {
            listedBefore = scan.devices[j].id == device.id && isPenDevice(scan.devices[j]);
        }
        if (!isPenDevice(device) || listedBefore) {
            continue;
        }
        const ToolRole role = toolRoleOf(device, state.atoms);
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

uint32_t cursorNumber(int tablet, int role) {
    return 3 * static_cast<uint32_t>(tablet) + 1 + static_cast<uint32_t>(role);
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

void decodeEvent(DriverState& state, const uint8_t* event, size_t bytes) {
    if (event == nullptr || bytes < 32) {
        return;
    }
    // XCB keeps the top bit of the code for "sent by another client"; such events are
    // decoded alike.
    const int code = event[0] & 0x7F;
    const int first = state.xinputFirstEvent;
    if (first != 0 && code == first + XCB_INPUT_DEVICE_VALUATOR) {
        decodeDeviceValuator(state, event, bytes);
        return;
    }
    // Anything but a device-valuator event ends the wait for one.
    finishProximity(state);
    if (code == XCB_GE_GENERIC) {
        decodeGenericEvent(state, event, bytes);
    } else if (first != 0 && code == first + XCB_INPUT_PROXIMITY_IN) {
        decodeProximity(state, event, bytes, true);
    } else if (first != 0 && code == first + XCB_INPUT_PROXIMITY_OUT) {
        decodeProximity(state, event, bytes, false);
    } else if (first != 0 && code == first + XCB_INPUT_DEVICE_MAPPING_NOTIFY) {
        decodeMappingNotify(state, event, bytes);
    }
    // Errors (code 0) of requests sent unchecked, and every other event: nothing to do.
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

int32_t takePackets(DriverState& state, WintabPacket* out, int32_t capacity) {
    int32_t taken = 0;
    while (taken < capacity && state.queueLength > 0) {
        out[taken++] = state.queue[state.queueHead];
        state.queueHead = (state.queueHead + 1) % kPacketQueueCapacity;
        --state.queueLength;
    }
    return taken;
}

int32_t drainPackets(DriverState& state, const EventSource& source, WintabPacket* out,
                     int32_t capacity) {
    if (out == nullptr || capacity <= 0) {
        return 0;
    }
    int32_t taken = takePackets(state, out, capacity);
    while (taken < capacity) {
        size_t bytes = 0;
        const uint8_t* event = source.next(source.source, &bytes);
        if (event == nullptr) {
            // Nothing more waiting: a proximity change whose valuators are still on the
            // way completes now, so that a poll after the pen left sees it leave.
            finishProximity(state);
            taken += takePackets(state, out + taken, capacity - taken);
            break;
        }
        decodeEvent(state, event, bytes);
        if (refreshNeeded(state)) {
            source.refresh(source.source, state);
        }
        taken += takePackets(state, out + taken, capacity - taken);
    }
    return taken;
}

PressMarks pressMarks(const Tool& tool) {
    int64_t press;
    int64_t release;
    if (tool.thresholdKnown && tool.pressureThreshold > 0) {
        press = kPressPerThreshold * tool.pressureThreshold;
        release = press - kReleaseBelowPress;
    } else {
        const AxisRange& axis = tool.axes[axisPressure];
        const int64_t span = int64_t{axis.maximum} - axis.minimum;
        press = axis.minimum + (span * kDefaultThreshold + kThresholdSteps / 2) / kThresholdSteps;
        release = press - (span + 64) / 128;
        if (release < axis.minimum) {
            release = axis.minimum;
        }
    }
    return PressMarks{clampToUint32(release), clampToUint32(press)};
}

uint8_t logicalButtonIndex(const Tool& tool, int physical) {
    // X's map gives logical number map[p] (1-based) for physical button p + 1; 0 disables
    // it. Wintab numbers buttons from 0, and pkButtons has 32 bits.
    const int logical = physical < tool.buttonMapLength ? tool.buttonMap[physical] : physical + 1;
    return logical >= 1 && logical <= kMaxButtons ? static_cast<uint8_t>(logical - 1) : 255;
}

uint32_t logicalButtons(const Tool& tool) {
    uint32_t buttons = 0;
    for (int physical = 0; physical < kMaxButtons; ++physical) {
        if ((tool.heldButtons >> physical) & 1u) {
            const uint8_t logical = logicalButtonIndex(tool, physical);
            if (logical < kMaxButtons) {
                buttons |= 1u << logical;
            }
        }
    }
    return buttons;
}

bool defaultContext(const DriverState& state, LOGCONTEXTA& record) {
    if (state.tabletCount == 0) {
        return false;
    }
    const Tablet& tablet = state.tablets[0];
    const Tool& tool =
        tablet.tools[roleStylus].known ? tablet.tools[roleStylus] : tablet.tools[roleEraser];
    const AxisRange& x = tool.axes[axisX];
    const AxisRange& y = tool.axes[axisY];
    record = LOGCONTEXTA{};
    constexpr char kName[] = "X Input pen tablet";
    static_assert(sizeof kName <= sizeof record.lcName);
    std::memcpy(record.lcName, kName, sizeof kName);
    record.lcDevice = 0;
    record.lcPktData = kPacketData;
    record.lcPktMode = 0;
    record.lcMoveMask = kPacketData;
    record.lcBtnDnMask = 0xFFFFFFFF;
    record.lcBtnUpMask = 0xFFFFFFFF;
    // Input: the valuator ranges. Output: the same, at the tablet's full resolution, with
    // Wintab's y growing upward (packets carry y flipped).
    record.lcInOrgX = x.minimum;
    record.lcInOrgY = y.minimum;
    record.lcInExtX = clampToInt32(int64_t{x.maximum} - x.minimum + 1);
    record.lcInExtY = clampToInt32(int64_t{y.maximum} - y.minimum + 1);
    record.lcOutOrgX = 0;
    record.lcOutOrgY = 0;
    record.lcOutExtX = record.lcInExtX;
    record.lcOutExtY = record.lcInExtY;
    constexpr FIX32 kOne = 0x10000;  // 1.0 in 16.16
    record.lcSensX = kOne;
    record.lcSensY = kOne;
    record.lcSensZ = kOne;
    record.lcSysMode = 0;  // absolute
    record.lcSysOrgX = 0;
    record.lcSysOrgY = 0;
    record.lcSysExtX = state.screenWidth;
    record.lcSysExtY = state.screenHeight;
    record.lcSysSensX = kOne;
    record.lcSysSensY = kOne;
    return true;
}

uint32_t answerInfo(const DriverState& state, uint32_t category, uint32_t index, void* output) {
    if (category == WTI_DEFSYSCTX) {
        LOGCONTEXTA record;
        if (index != 0 || !defaultContext(state, record)) {
            return 0;
        }
        if (output != nullptr) {
            std::memcpy(output, &record, sizeof record);
        }
        return sizeof record;
    }
    if (category >= WTI_CURSORS && category < WTI_CURSORS + 3u * kMaxTablets) {
        const uint32_t cursor = category - WTI_CURSORS;
        const auto tablet = static_cast<int>(cursor / 3);
        const int role = static_cast<int>(cursor % 3) - 1;  // 3k: no such cursor here
        if (role < 0 || tablet >= state.tabletCount || !state.tablets[tablet].tools[role].known) {
            return 0;
        }
        const Tool& tool = state.tablets[tablet].tools[role];
        if (index == CSR_NPBUTTON) {
            const uint8_t tip = 0;  // the tip is the pen's physical button 0
            if (output != nullptr) {
                std::memcpy(output, &tip, sizeof tip);
            }
            return sizeof tip;
        }
        if (index == CSR_BUTTONMAP) {
            uint8_t map[kMaxButtons];
            for (int physical = 0; physical < kMaxButtons; ++physical) {
                map[physical] = logicalButtonIndex(tool, physical);
            }
            if (output != nullptr) {
                std::memcpy(output, map, sizeof map);
            }
            return sizeof map;
        }
        if (index == CSR_NPBTNMARKS) {
            const PressMarks marks = pressMarks(tool);
            const uint32_t answer[2] = {marks.release, marks.press};
            if (output != nullptr) {
                std::memcpy(output, answer, sizeof answer);
            }
            return sizeof answer;
        }
        return 0;
    }
    if (category >= WTI_DEVICES && category < WTI_DEVICES + uint32_t{kMaxTablets}) {
        const auto tablet = static_cast<int>(category - WTI_DEVICES);
        if (tablet >= state.tabletCount || index != DVC_NPRESSURE) {
            return 0;
        }
        const Tablet& device = state.tablets[tablet];
        const Tool& tool =
            device.tools[roleStylus].known ? device.tools[roleStylus] : device.tools[roleEraser];
        const AXIS pressure{tool.axes[axisPressure].minimum, tool.axes[axisPressure].maximum, 0, 0};
        if (output != nullptr) {
            std::memcpy(output, &pressure, sizeof pressure);
        }
        return sizeof pressure;
    }
    return 0;
}

}  // namespace xinput
