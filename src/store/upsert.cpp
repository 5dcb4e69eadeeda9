// Upserts: what a new entry is, how an existing one is reinforced, and both directions at once.
#include "store/upsert.hpp"

#include "store/float_math.hpp"
#include "store/memory_rules.hpp"

namespace cortexa {
namespace {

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

}  // namespace

void directed_upsert(AdjacencyStore& adj, std::string_view from, std::string_view to,
                     const UpsertValues& values) {
    const Placement at = adj.find_or_insert(adj.hash_name(from), adj.hash_name(to),
                                            adj.hash_name(values.project), fresh_edge(values));
    reinforce(adj.entry_at(at), values);
}

void add_association(AdjacencyStore& adj, std::string_view a, std::string_view b,
                     const UpsertValues& values) {
    // Each name is hashed once, whatever path the call takes.
    const HashedName a_name = adj.hash_name(a);
    const HashedName b_name = a == b ? a_name : adj.hash_name(b);

    // The common case, an association seen before, needs no project name.
    // The two directions' lookups are independent: both start loading at
    // each step before either is waited on.
    const NameId a_id = adj.find_name(a_name);
    const NameId b_id = a == b ? a_id : adj.find_name(b_name);
    adj.prefetch_node(a_id);
    adj.prefetch_node(b_id);
    adj.prefetch_search(a_id, b_id);
    adj.prefetch_search(b_id, a_id);
    const EdgeRef found_forward = adj.find_entry(a_id, b_id);
    const EdgeRef found_backward = adj.find_entry(b_id, a_id);
    if (found_forward && found_backward) {
        found_forward.prefetch_update();
        found_backward.prefetch_update();
        reinforce(found_forward, values);
        reinforce(found_backward, values);
        return;
    }
    // A new entry moves its concept's run when the run's block is full.
    if (!found_forward) adj.prefetch_growth(a_id);
    if (!found_backward) adj.prefetch_growth(b_id);

    const FoundName project{adj.hash_name(values.project), kNoName};
    const MemoryEdge fresh = fresh_edge(values);
    const Placement forward = adj.find_or_insert({a_name, a_id}, {b_name, b_id}, project, fresh);
    // Both names are interned now, and the project too if the entry is new:
    // the second direction looks none of them up.
    const EdgeRef made = adj.entry_at(forward);
    const FoundName b_known{b_name, made.target()};
    const FoundName a_known{a_name, forward.from};
    const FoundName project_known{project.name,
                                  forward.created_entry ? made.project_id() : kNoName};
    Placement backward;
    try {
        backward = adj.find_or_insert(b_known, a_known, project_known, fresh);
    } catch (...) {
        adj.undo(forward);
        throw;
    }
    // Positions are stable until an entry is removed, and for a == b both
    // placements name the one entry, which is then reinforced twice.
    reinforce(adj.entry_at(forward), values);
    reinforce(adj.entry_at(backward), values);
}

}  // namespace cortexa
