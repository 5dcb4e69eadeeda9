// Spreading activation over the store, planned without changes and applied after.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "analysis/walk_memory.hpp"
#include "store/adjacency_store.hpp"
#include "store/memory_rules.hpp"

namespace cortexa {

// What a walk found, before anything changed: views into the walk's memory,
// valid until its next call (and the names of `outside` while the caller's
// starting names live).
struct ActivationPlan {
    // The activated concepts of the store with their energies, each once, in
    // no promised order.
    std::span<const WalkMemory::Activated> activated;
    // The starting names that the store does not hold, each once; they are
    // activated with kSpreadStartingEnergy.
    std::span<const std::string_view> outside;
};

// Walks the store breadth first from the starting names over the entries of
// `project` and the shared project; a hop's energy is (weight * energy) *
// salience, and a hop of at least 0.1 activates the concept it reaches, once.
// Weak entries that have stayed weak for many decay passes but still carry
// some energy are rescued: walked on from at full energy, and listed for
// promotion. Every entry traversed with at least 0.1 is listed for
// strengthening at `current_time`, if its rate limit lets it.
//
// Only reads the store: the changes wait in `memory` (the walk's working
// memory, reused from call to call) for apply_activation, so that a caller
// can build everything that may fail first, and a call's changes never steer
// its own energies.
ActivationPlan plan_activation(AdjacencyStore& adj, WalkMemory& memory,
                               std::span<const std::string_view> starting, std::string_view project,
                               std::uint64_t current_time);

// Makes the changes that the last plan listed: the promotions, then the
// strengthenings. The store must not have changed since the plan.
void apply_activation(const WalkMemory& memory) noexcept;

}  // namespace cortexa
