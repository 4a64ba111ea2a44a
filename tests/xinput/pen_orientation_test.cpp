// The pen's orientation from its tilt: the geometry of a pen.
#include "pen_orientation.h"

#include <gtest/gtest.h>

namespace {

using xinput::penOrientation;

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) {
    return degrees * kPi / 180;
}

struct TiltCase {
    double tiltX;  // degrees; positive: the pen's top leans right
    double tiltY;  // degrees; positive: toward the tablet's bottom
    int azimuth;   // tenths of a degree, clockwise from the tablet's top
    int altitude;  // tenths of a degree above the tablet
};

// Expected values from the pen's geometry alone: a lean in one plane by θ leaves the pen
// 90° - θ above the tablet; a lean of 10° in both planes points halfway between them,
// atan(1 / (sqrt 2 · tan 10°)) = 76.0° above the tablet.
const TiltCase kTiltCases[] = {
    {0, 0, 0, 900},                              // upright
    {0, -30, 0, 600},                            // toward the top
    {30, 0, 900, 600},                           // toward the right
    {0, 30, 1800, 600},                          // toward the bottom
    {-30, 0, 2700, 600},                         // toward the left
    {10, -10, 450, 760},                         // toward the top right
    {10, 10, 1350, 760},                         // bottom right
    {-10, 10, 2250, 760},                        // bottom left
    {-10, -10, 3150, 760},                       // top left
    {60, 0, 900, 300},     {45, -45, 450, 353},  // atan(1 / sqrt 2) = 35.26°
    {1, 0, 900, 890},
};

TEST(PenOrientation, FollowsThePensGeometry) {
    for (const TiltCase& tilt : kTiltCases) {
        SCOPED_TRACE(testing::Message() << "tilt (" << tilt.tiltX << ", " << tilt.tiltY << ")");
        const ORIENTATION stylus = penOrientation(radians(tilt.tiltX), radians(tilt.tiltY), false);
        EXPECT_NEAR(stylus.orAzimuth, tilt.azimuth, 1);
        EXPECT_NEAR(stylus.orAltitude, tilt.altitude, 1);
        EXPECT_EQ(stylus.orTwist, 0);
        // The eraser end down: the same lean, below the tablet.
        const ORIENTATION eraser = penOrientation(radians(tilt.tiltX), radians(tilt.tiltY), true);
        EXPECT_EQ(eraser.orAzimuth, stylus.orAzimuth);
        EXPECT_EQ(eraser.orAltitude, -stylus.orAltitude);
    }
}

TEST(PenOrientation, StaysInWintabsRangesForAnyTilt) {
    // Up to a right angle and beyond (a sensor's nonsense): clamped, never wrapped around.
    const double tilts[] = {-1e9, -200, -90, -89.95, -64, -1,  -0.01, 0,
                            0.01, 1,    63,  89.95,  90,  200, 1e9};
    for (double x : tilts) {
        for (double y : tilts) {
            SCOPED_TRACE(testing::Message() << "tilt (" << x << ", " << y << ")");
            const ORIENTATION stylus = penOrientation(radians(x), radians(y), false);
            EXPECT_GE(stylus.orAzimuth, 0);
            EXPECT_LT(stylus.orAzimuth, 3600);
            EXPECT_GE(stylus.orAltitude, 0);
            EXPECT_LE(stylus.orAltitude, 900);
            EXPECT_LE(penOrientation(radians(x), radians(y), true).orAltitude, 0);
        }
    }
    // Nearly flat toward the right: still pointing right, barely above the tablet.
    const ORIENTATION flat = penOrientation(radians(200), 0, false);
    EXPECT_EQ(flat.orAzimuth, 900);
    EXPECT_LE(flat.orAltitude, 2);
}

}  // namespace
