// Float helpers of the model: clamps that treat NaN as absent, rounding to float.
#pragma once

#include <cmath>

namespace cortexa {

// Clamps that treat a NaN operand as absent: a NaN value yields the bound.
inline float min_or_bound(float value, float ceiling) noexcept {
    return std::isnan(value) || value > ceiling ? ceiling : value;
}

inline float max_or_bound(float value, float floor) noexcept {
    return std::isnan(value) || value < floor ? floor : value;
}

// Rounds a double to the nearest float, overflowing to an infinity of the
// same sign as IEEE arithmetic does (a plain cast is undefined out of range).
inline float narrow_to_f32(double value) noexcept {
    // Halfway between FLT_MAX and 2^128: from here on, round-to-nearest gives
    // infinity. Below it the cast is exact or rounds within the float range.
    constexpr double kOverflow = 0x1.ffffffp+127;
    if (value >= kOverflow) return HUGE_VALF;
    if (value <= -kOverflow) return -HUGE_VALF;
    return static_cast<float>(value);  // NaN stays NaN
}

}  // namespace cortexa
