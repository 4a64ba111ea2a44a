// The tool model in Wintab's terms.
#include "xi_wintab.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace xinput {

namespace {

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

constexpr double kPi = std::numbers::pi;
// A tilt of a right angle would lay the pen flat and make its tangent infinite; no pen
// tilts that far, so a value beyond this is a sensor's or server's error, and clamped.
constexpr double kMostTilt = 89.9 * kPi / 180;

uint32_t clampToUint32(int64_t value) {
    if (value > int64_t{UINT32_MAX}) {
        return UINT32_MAX;
    }
    return value < 0 ? 0 : static_cast<uint32_t>(value);
}

double clampTilt(double radians) {
    if (radians < -kMostTilt) {
        return -kMostTilt;
    }
    return radians < kMostTilt ? radians : kMostTilt;
}

// Rounds to the nearest integer, halves away from zero; |value| is at most a few thousand.
int32_t roundToInt(double value) {
    return value < 0 ? -static_cast<int32_t>(-value + 0.5) : static_cast<int32_t>(value + 0.5);
}

// A tilt value as an angle in radians. Ranges that hold 0 are signed angles; others
// (0..127, say) are taken as centred on their middle. Without a resolution, one unit is
// one degree (the wacom driver's 57 per radian is about that).
double tiltAngle(const AxisRange& axis, int32_t value) {
    if (!axis.present) {
        return 0.0;
    }
    const double centre = axis.minimum <= 0 && axis.maximum >= 0
                              ? 0.0
                              : (static_cast<double>(axis.minimum) + axis.maximum) / 2;
    const double units = value - centre;
    return axis.resolution > 0 ? units / axis.resolution : units * kPi / 180;
}

// The tool whose ranges describe a tablet: its stylus, or else its eraser, or else its puck.
const Tool& describingTool(const Tablet& tablet) {
    if (tablet.tools[roleStylus].known) {
        return tablet.tools[roleStylus];
    }
    return tablet.tools[roleEraser].known ? tablet.tools[roleEraser] : tablet.tools[rolePuck];
}

template <typename Answer>
uint32_t deliver(const Answer& answer, void* output) {
    if (output != nullptr) {
        std::memcpy(output, &answer, sizeof answer);
    }
    return sizeof answer;
}

uint32_t answerCursor(const Tool& tool, uint32_t index, void* output) {
    if (index == CSR_NPBUTTON) {
        const uint8_t tip = 0;  // the tip is the pen's physical button 0
        return deliver(tip, output);
    }
    if (index == CSR_BUTTONMAP) {
        uint8_t map[kMaxButtons];
        for (int physical = 0; physical < kMaxButtons; ++physical) {
            map[physical] = logicalButtonIndex(tool, physical);
        }
        return deliver(map, output);
    }
    if (index == CSR_NPBTNMARKS) {
        const PressMarks marks = pressMarks(tool);
        const uint32_t answer[2] = {marks.release, marks.press};
        return deliver(answer, output);
    }
    return 0;
}

}  // namespace

uint32_t cursorNumber(int tablet, int role) {
    return 3 * static_cast<uint32_t>(tablet) + static_cast<uint32_t>(role);
}

PACKET packetOf(const Tool& tool, int tablet, int role) {
    PACKET packet{};
    packet.pkCursor = cursorNumber(tablet, role);
    packet.pkButtons = logicalButtons(tool);
    // x as the tablet reports it, from the axis minimum; y flipped, since Wintab's y grows
    // upward and X's downward.
    packet.pkX = clampToInt32(int64_t{tool.values[axisX]} - tool.axes[axisX].minimum);
    packet.pkY = clampToInt32(int64_t{tool.axes[axisY].maximum} - tool.values[axisY]);
    packet.pkZ = 0;
    // In the pressure valuator's own units, whose range DVC_NPRESSURE gives.
    packet.pkNormalPressure = static_cast<uint32_t>(tool.values[axisPressure]);
    packet.pkOrientation =
        penOrientation(tiltAngle(tool.axes[axisTiltX], tool.values[axisTiltX]),
                       tiltAngle(tool.axes[axisTiltY], tool.values[axisTiltY]), role == roleEraser);
    return packet;
}

ORIENTATION penOrientation(double tiltX, double tiltY, bool eraser) {
    // The pen's axis, from the tip toward its top, has the direction (tan tx, tan ty, 1) in
    // X's coordinates (x right, y down, z up out of the tablet): leaning by tx in the x-z
    // plane and by ty in the y-z plane. On the tablet that lean points
    //     right = tan tx,   up = -tan ty.
    // Azimuth is the lean's angle clockwise from the tablet's top:
    //     azimuth = atan2(right, up)
    // Altitude is the axis's angle above the tablet:
    //     altitude = atan2(1, sqrt(right^2 + up^2))
    // so an upright pen has altitude 90°, and tilt (10°, -10°), leaning toward the top
    // right, has azimuth 45° and altitude atan(1 / (sqrt(2) tan 10°)) = 76.0°.
    const double right = std::tan(clampTilt(tiltX));
    const double up = -std::tan(clampTilt(tiltY));
    const double lean = std::sqrt(right * right + up * up);
    // An upright pen leans nowhere: azimuth 0 (atan2 would tell +0 from -0 there).
    double azimuth = lean == 0 ? 0 : std::atan2(right, up) * 180 / kPi;
    if (azimuth < 0) {
        azimuth += 360;
    }
    const double altitude = std::atan2(1, lean) * 180 / kPi;

    ORIENTATION orientation{};
    orientation.orAzimuth = roundToInt(azimuth * 10) % 3600;  // 359.96° rounds to 0
    // With the eraser end down the pen points the other way: below the tablet.
    orientation.orAltitude = eraser ? -roundToInt(altitude * 10) : roundToInt(altitude * 10);
    orientation.orTwist = 0;
    return orientation;
}

PressMarks pressMarks(const Tool& tool) {
    if (tool.tip == TipSource::compositor) {
        // The compositor's tip goes down at its own threshold (libinput's), which the X
        // server does not say, and the pressure may be anything above the axis minimum
        // then. The same bits as the pressure values: the library subtracts modulo 2^32.
        const auto minimum = static_cast<uint32_t>(tool.axes[axisPressure].minimum);
        return PressMarks{minimum, minimum};
    }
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
    const Tool& tool = describingTool(state.tablets[0]);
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
        return deliver(record, output);
    }
    if (category >= WTI_CURSORS && category < WTI_CURSORS + 3u * kMaxTablets) {
        const uint32_t cursor = category - WTI_CURSORS;
        const auto tablet = static_cast<int>(cursor / 3);
        const auto role = static_cast<int>(cursor % 3);
        if (tablet >= state.tabletCount || !state.tablets[tablet].tools[role].known) {
            return 0;
        }
        return answerCursor(state.tablets[tablet].tools[role], index, output);
    }
    if (category >= WTI_DEVICES && category < WTI_DEVICES + uint32_t{kMaxTablets}) {
        const auto tablet = static_cast<int>(category - WTI_DEVICES);
        if (tablet >= state.tabletCount || index != DVC_NPRESSURE) {
            return 0;
        }
        const AxisRange& axis = describingTool(state.tablets[tablet]).axes[axisPressure];
        const AXIS pressure{axis.minimum, axis.maximum, 0, 0};
        return deliver(pressure, output);
    }
    return 0;
}

}  // namespace xinput
