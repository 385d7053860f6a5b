#pragma once
// Numeric conventions shared by the engine's steps.
#include <cmath>
#include <cstdint>

namespace vq::numbers {

// The engine's π is the single-precision value.
inline constexpr float kPi = 3.1415927f;
// Degrees to radians, 2π/360 from the single-precision π, stored in single precision.
inline constexpr float kDegToRad = static_cast<float>(2.0 * static_cast<double>(kPi) / 360.0);

// Float to integer: nearest, ties to even (the default rounding mode).
inline std::int32_t RoundEven(double v) { return static_cast<std::int32_t>(std::nearbyint(v)); }

}  // namespace vq::numbers
