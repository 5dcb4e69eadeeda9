#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/walk_memory.hpp"
#include "store/adjacency_store.hpp"

namespace cortexa {

struct Activation {
    std::string_view name;
    float energy;
};

// The activated concepts with their energies, each concept once, in no
// promised order. Names are views into the store's names (valid while the
// store is not changed) or, for starting names that the store does not hold,
// into copies that the result owns. Move-only: moving keeps those views valid
// (the copies stay in their heap buffer), copying would not.
struct ActivationMap {
    std::vector<Activation> energies;
    std::vector<std::string> outside_names;

    ActivationMap() = default;
    ActivationMap(ActivationMap&&) noexcept = default;
    ActivationMap& operator=(ActivationMap&&) noexcept = default;
    ActivationMap(const ActivationMap&) = delete;
    ActivationMap& operator=(const ActivationMap&) = delete;
};

// Walks the store breadth first from the starting names over the entries of
// `project` and the shared project; a hop's energy is (weight * energy) *
// salience, and a hop of at least 0.1 activates the concept it reaches, once.
// Weak entries that have stayed weak for many decay passes but still carry
// some energy are rescued: promoted, and walked on from at full energy.
// After the walk, the rescued entries are promoted and then every entry
// traversed with at least 0.1 is strengthened at `current_time`; the walk
// itself changes nothing, so a call's changes never steer its own energies.
// `memory` is the walk's working memory, reused from call to call.
ActivationMap spread_activation(AdjacencyStore& adj, WalkMemory& memory,
                                std::span<const std::string_view> starting, std::string_view project,
                                std::uint64_t current_time);

}  // namespace cortexa
