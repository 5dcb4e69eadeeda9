#pragma once

#include <cstdint>

#include "store/adjacency_store.hpp"

namespace cortexa {

// One forgetting pass: weakens every non-landmark entry by
// decay_rate / (max(salience, 0.1) * decay_resistance), never below 0,
// counts passes that leave an entry weak in its latency tier, removes entries
// that sit at weight 0 with a full tier, and then concepts left without
// neighbours. Returns the number of entries removed.
std::uint64_t decay_and_prune(AdjacencyStore& adj, float decay_rate) noexcept;

// The number of entries that decay_and_prune(adj, decay_rate) would remove,
// found without changing anything: a caller can prepare its report of the
// pass before the pass, so that nothing can fail once the pass has run.
std::uint64_t count_faded(const AdjacencyStore& adj, float decay_rate) noexcept;

}  // namespace cortexa
