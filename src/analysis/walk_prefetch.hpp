// Prefetch hints for the breadth-first walks: the queue says whose memory comes next.
#pragma once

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

[[gnu::always_inline]] inline void prefetch_slot(const AdjacencyStore& adj, NameId id) noexcept {
    __builtin_prefetch(adj.node_address(id));
}

// The first lines of the columns a walk reads of the entries of `id`, and
// of their times of last strengthening too when `with_times`.
[[gnu::always_inline]] inline void prefetch_entries(const AdjacencyStore& adj, NameId id,
                                                    bool with_times) noexcept {
    const EntryRun run = adj.neighbours(id);
    run.prefetch_walk();
    if (with_times && !run.empty()) __builtin_prefetch(run.at(0).strengthened_address());
}

}  // namespace cortexa
