// The virtual pen's tablet in its own units: the ranges of its axes, what the pen program
// may write and a test may expect back. Free of Linux headers, so that the Windows test
// host can use it too.
#pragma once

#include <cstdint>

namespace pen_tablet {

inline constexpr int32_t kMaxX = 24000;  // 240 mm at 100 units a millimetre
inline constexpr int32_t kMaxY = 18000;  // 180 mm
inline constexpr int32_t kMaxPressure = 65535;
inline constexpr int32_t kMinTilt = -64;
inline constexpr int32_t kMaxTilt = 63;

}  // namespace pen_tablet
