// decay_and_prune and the count of what it would remove, on each instruction set.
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

// The instruction sets the passes above can run on. Every one computes the
// same values to the bit; the functions above take the widest this processor
// has (decided once). The choice is open so that tests can hold each path
// against the plain one.
enum class DecayPath : std::uint8_t { scalar, sse2, avx2 };

bool decay_path_supported(DecayPath path) noexcept;
DecayPath widest_decay_path() noexcept;
// `path` must be supported.
std::uint64_t decay_and_prune(AdjacencyStore& adj, float decay_rate, DecayPath path) noexcept;
std::uint64_t count_faded(const AdjacencyStore& adj, float decay_rate, DecayPath path) noexcept;

}  // namespace cortexa
