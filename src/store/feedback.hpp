#pragma once

#include <cstdint>
#include <string_view>

#include "store/adjacency_store.hpp"

namespace cortexa {

// Operations on entries that already exist. Each addresses entries by name;
// an absent concept or neighbour is not an error: the entry is skipped and
// nothing is created.

// The strengthening step on from -> to alone.
void strengthen_edge(AdjacencyStore& adj, std::string_view from, std::string_view to,
                     std::uint64_t current_time) noexcept;

// The promotion step on from -> to alone.
void promote_and_strengthen(AdjacencyStore& adj, std::string_view from,
                            std::string_view to) noexcept;

// Books one retrieval on a -> b and then on b -> a: a useful one counts and
// strengthens (rate-limited per entry), a useless one lowers the weight
// gently, never below the penalty floor.
void record_feedback(AdjacencyStore& adj, std::string_view a, std::string_view b, bool was_useful,
                     std::uint64_t current_time) noexcept;

}  // namespace cortexa
