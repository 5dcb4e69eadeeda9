// Upserts: what a new entry is, how an existing one is reinforced, and both directions at once.
#include "store/upsert.hpp"

#include "store/float_math.hpp"
#include "store/memory_rules.hpp"

namespace cortexa {

MemoryEdge fresh_edge(const UpsertValues& values) noexcept {
    MemoryEdge edge;
    edge.weight = values.weight;
    edge.decay_resistance = kUpsertInitialResistance;
    edge.salience = values.salience;
    edge.created_at = values.current_time;
    edge.is_landmark = values.is_landmark;
    return edge;
}

void reinforce(EdgeRef edge, const UpsertValues& values) noexcept {
    edge.weight() = min_or_bound(edge.weight() + kUpsertWeightStep, kMaxWeight);
    edge.decay_resistance() =
        min_or_bound(edge.decay_resistance() + kUpsertResistanceStep, kUpsertResistanceCeiling);
    if (values.salience > edge.salience()) edge.salience() = values.salience;
    if (values.is_landmark) edge.set_landmark();
}

void directed_upsert(AdjacencyStore& adj, std::string_view from, std::string_view to,
                     const UpsertValues& values) {
    const Placement at = adj.find_or_insert(adj.hash_name(from), adj.hash_name(to),
                                            adj.hash_name(values.project), fresh_edge(values));
    reinforce(adj.entry_at(at), values);
}

void add_association(AdjacencyStore& adj, std::string_view a, std::string_view b,
                     const UpsertValues& values) {
    const AdjacencyStore::PlacementPair both =
        adj.find_or_insert_both(a, b, values.project, fresh_edge(values));
    // For a == b both name the one entry, which is then reinforced twice.
    reinforce(adj.entry_at(both.forward), values);
    reinforce(adj.entry_at(both.backward), values);
}

}  // namespace cortexa
