#pragma once

#include <algorithm>
#include <cstddef>

#include "store/adjacency_store.hpp"

namespace cortexa {

// Hints for the breadth-first walks. On a large store a walk waits for memory,
// not for arithmetic: each concept's slot and entries lie at their own
// addresses. Its queue tells which concepts come next, so their memory is
// requested some turns early: first the slot (which says where the entries
// are), then the entries. Only hints: they change nothing. Always inlined:
// GCC takes a function that only prefetches for one without effects and
// drops the calls to it.

// How many turns ahead the slot, and then the entries, are asked for.
inline constexpr std::size_t kSlotLookahead = 24;
inline constexpr std::size_t kEntriesLookahead = 8;
// The first bytes of a concept's entries asked for; the rest streams in
// behind them.
inline constexpr std::size_t kEntryBytesAhead = 512;

[[gnu::always_inline]] inline void prefetch_slot(const AdjacencyStore& adj, NameId id) noexcept {
    __builtin_prefetch(adj.node_address(id));
}

// The hot parts of the entries of `id`, and the cold parts too when
// `with_cold`.
[[gnu::always_inline]] inline void prefetch_entries(const AdjacencyStore& adj, NameId id,
                                                    bool with_cold) noexcept {
    const NeighbourMap* map = adj.neighbours(id);
    if (map == nullptr) return;
    const auto* hot = reinterpret_cast<const char*>(map->hot().data());
    const auto* cold = reinterpret_cast<const char*>(map->cold().data());
    const std::size_t size = std::min(map->size() * sizeof(EdgeHot), kEntryBytesAhead);
    for (std::size_t offset = 0; offset < size; offset += NeighbourMap::kCacheLine) {
        __builtin_prefetch(hot + offset);
        if (with_cold) __builtin_prefetch(cold + offset);
    }
}

}  // namespace cortexa
