// get_concepts_for_insight: the neighbours of a group of concepts and their best weights.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "store/adjacency_store.hpp"

namespace cortexa {

struct NeighbourWeight {
    std::string_view name;  // a view into the store's names
    float weight;
};

// The concepts one entry outside a group: every neighbour, not itself in
// `concepts`, that an entry of a group member in `project` (or the shared
// project) leads to, with the largest weight of those entries (NaN weights
// ignored unless there is nothing else). Only the members' own entries
// count, not entries towards them. Each neighbour once, in no promised
// order; names are valid while the store is not changed.
std::vector<NeighbourWeight> concepts_for_insight(const AdjacencyStore& adj,
                                                  std::span<const std::string_view> concepts,
                                                  std::string_view project);

}  // namespace cortexa
