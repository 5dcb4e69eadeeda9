// Strengthening (rate-limited) and promotion of one entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/adjacency_store.hpp"
#include "store/memory_edge.hpp"
#include "store/memory_rules.hpp"

namespace cortexa {

// Whether the rate limit lets an entry last strengthened at `last` be
// strengthened at `current_time`. The difference is unsigned: a time before
// `last` wraps to a huge elapsed value and so is let through.
inline bool strengthening_due(std::uint64_t last, std::uint64_t current_time) noexcept {
    return current_time - last >= kStrengthenWindow;
}

// The strengthening step: at most once per rate-limit window of caller time,
// raise weight and decay resistance and remember when.
void strengthen_step(EdgeRef edge, std::uint64_t current_time) noexcept;

// The change of the strengthening step, for an entry that the rate limit has
// been asked about already (strengthening_due).
void strengthen_due_entry(EdgeRef edge, std::uint64_t current_time) noexcept;

// The promotion step: lift a weak entry back to full weight and tier 0.
void promote_step(EdgeRef edge) noexcept;

// The steps on one entry addressed by name. An absent concept or neighbour is
// not an error: nothing happens and nothing is created.

// The strengthening step on from -> to alone.
void strengthen_edge(AdjacencyStore& adj, std::string_view from, std::string_view to,
                     std::uint64_t current_time) noexcept;

// The promotion step on from -> to alone.
void promote_and_strengthen(AdjacencyStore& adj, std::string_view from,
                            std::string_view to) noexcept;

}  // namespace cortexa
