#pragma once

#include <cstdint>

#include "store/memory_edge.hpp"

namespace cortexa {

// The strengthening step: at most once per rate-limit window of caller time,
// raise weight and decay resistance and remember when.
void strengthen_step(EdgeRef edge, std::uint64_t current_time) noexcept;

// The promotion step: lift a weak entry back to full weight and tier 0.
void promote_step(EdgeRef edge) noexcept;

}  // namespace cortexa
