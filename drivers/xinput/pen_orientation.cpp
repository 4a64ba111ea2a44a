// Tilt to azimuth and altitude, with the geometry of a pen.
#include "pen_orientation.h"

#include <cmath>
#include <cstdint>

namespace xinput {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A tilt of a right angle would lay the pen flat and make its tangent infinite; no pen
// tilts that far, so a value beyond this is a sensor's or server's error, and clamped.
constexpr double kMostTilt = 89.9 * kPi / 180;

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

}  // namespace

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

}  // namespace xinput
