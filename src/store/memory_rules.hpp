// The memory model's constants, grouped by the step they belong to: a value
// that two steps share is written once, and the later step refers to it.
#pragma once

#include <cstdint>

namespace cortexa {

// Decay: each pass takes decay_rate / (max(salience, floor) * resistance)
// from a non-landmark entry's weight, never going below the weight floor.
inline constexpr float kDecaySalienceFloor = 0.1f;
inline constexpr float kDecayWeightFloor = 0.0f;
// A pass that leaves the weight below this raises the latency tier by one,
// up to the ceiling; an entry at weight 0 with the removal tier goes.
inline constexpr float kDecayWeakThreshold = 0.1f;
inline constexpr std::uint8_t kDecayTierCeiling = 10;
inline constexpr std::uint8_t kDecayRemovalTier = 10;

}  // namespace cortexa
