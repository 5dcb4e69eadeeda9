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

}  // namespace cortexa
