// Measures over a given group of concepts: its hub (cluster_label) and its density.
#pragma once

#include <span>
#include <string_view>

#include "store/adjacency_store.hpp"

namespace cortexa {

// The hub of a group of names: the one whose entries, in every project and
// to any neighbour, have the greatest total weight (a name that is no
// concept totals 0). Equal totals go to the earlier name, a NaN total never
// wins, and a total must exceed -1 to win at all. Returns a view of the
// winning element of `cluster`, or the empty string when none wins.
std::string_view cluster_label(const AdjacencyStore& adj,
                               std::span<const std::string_view> cluster);

// The mean weight over the linked pairs of positions of `nodes`, as a 32-bit
// sum divided by the count: a pair is linked by its forward entry when that
// qualifies for `project` (or the shared project), else by its reverse
// entry when that does; unlinked pairs count for nothing. 0 when fewer than
// two names are given or no pair is linked.
float cluster_density(const AdjacencyStore& adj, std::span<const std::string_view> nodes,
                      std::string_view project);

}  // namespace cortexa
