// Upserting one direction, or an association in both, with the strong guarantee.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/adjacency_store.hpp"

namespace cortexa {

// The values an upsert brings: used in full for a new entry; an existing
// entry takes only the salience and landmark flag from them.
struct UpsertValues {
    std::string_view project;
    float weight;
    std::uint64_t current_time;
    float salience;
    bool is_landmark;
};

// What an entry that an upsert creates holds, before it is strengthened.
MemoryEdge fresh_edge(const UpsertValues& values) noexcept;

// The strengthening every upsert ends with, on an entry new or not.
void reinforce(EdgeRef edge, const UpsertValues& values) noexcept;

// Inserts from -> to if missing, then strengthens it.
void directed_upsert(AdjacencyStore& adj, std::string_view from, std::string_view to,
                     const UpsertValues& values);

// Upserts a -> b and then b -> a. Either both happen or, on an exception,
// neither does.
void add_association(AdjacencyStore& adj, std::string_view a, std::string_view b,
                     const UpsertValues& values);

}  // namespace cortexa
