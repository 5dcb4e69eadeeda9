// record_feedback: one retrieval booked on both directions of an association.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/adjacency_store.hpp"

namespace cortexa {

// Books one retrieval on a -> b and then on b -> a: a useful one counts and
// strengthens (rate-limited per entry), a useless one lowers the weight
// gently, never below the penalty floor. A direction that is absent is
// skipped: nothing is created.
void record_feedback(AdjacencyStore& adj, std::string_view a, std::string_view b, bool was_useful,
                     std::uint64_t current_time) noexcept;

}  // namespace cortexa
