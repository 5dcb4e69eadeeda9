// Removing entries by association, concept or project, and concepts left empty.
#include "store/removal.hpp"

#include <algorithm>
#include <cassert>

namespace cortexa {
namespace {

// The slots, ascending, whose value in `column` (targets or projects) is
// `id`. Slots that hold no entry keep a stale value and may be among them;
// add_entries_at leaves those out.
std::vector<std::uint32_t> slots_holding(const NameId* column, std::uint32_t extent, NameId id) {
    std::vector<std::uint32_t> slots;
    constexpr std::uint32_t kGroup = 16;
    std::uint32_t slot = 0;
    // Sixteen at a time, branch-free, so that the compiler can compare them
    // in vector registers: most groups hold no match.
    for (; slot + kGroup <= extent; slot += kGroup) {
        unsigned matches = 0;
        for (std::uint32_t k = 0; k < kGroup; ++k) matches |= column[slot + k] == id ? 1u : 0u;
        if (matches == 0) continue;
        for (std::uint32_t k = 0; k < kGroup; ++k)
            if (column[slot + k] == id) slots.push_back(slot + k);
    }
    for (; slot < extent; ++slot)
        if (column[slot] == id) slots.push_back(slot);
    return slots;
}

// Appends the entries at `slots` (ascending) that lie in a key's run, other
// than the runs of `skipped`, as their key and target.
void add_entries_at(const AdjacencyStore& adj, const std::vector<std::uint32_t>& slots,
                    NameId skipped, std::vector<RemovalPlan::Entry>& out) {
    if (slots.empty()) return;
    const NameId* targets = adj.columns().target;
    adj.for_each_run([&](NameId key, std::uint32_t begin, std::uint32_t size) {
        if (size == 0 || key == skipped) return;
        auto it = std::lower_bound(slots.begin(), slots.end(), begin);
        for (; it != slots.end() && *it < begin + size; ++it) out.push_back({key, targets[*it]});
    });
}

}  // namespace

RemovalPlan plan_association_removal(const AdjacencyStore& adj, std::string_view a,
                                     std::string_view b) {
    RemovalPlan plan;
    const NameId a_id = adj.find_name(a);
    const NameId b_id = a == b ? a_id : adj.find_name(b);
    if (a_id == kNoName || b_id == kNoName) return plan;
    plan.entries.reserve(2);
    if (adj.neighbours(a_id).find(b_id) != AdjacencyStore::npos)
        plan.entries.push_back({a_id, b_id});
    if (a_id != b_id && adj.neighbours(b_id).find(a_id) != AdjacencyStore::npos)
        plan.entries.push_back({b_id, a_id});
    return plan;
}

RemovalPlan plan_concept_removal(const AdjacencyStore& adj, std::string_view name) {
    RemovalPlan plan;
    const NameId id = adj.find_name(name);
    if (id == kNoName) return plan;
    const EntryRun own = adj.neighbours(id);
    const auto targets = own.targets();
    const auto projects = own.projects();
    // The name's references that the plan accounts for: its key, and each
    // role it has in the entries listed. Any left over are entries that
    // point to it without being the reverse of one of its own.
    std::uint64_t accounted = 0;
    if (adj.is_key(id)) {
        plan.forgotten_key = id;
        accounted = 1;
    }
    plan.entries.reserve(2 * std::size_t{own.size()});
    for (std::uint32_t i = 0; i < own.size(); ++i) {
        plan.entries.push_back({id, targets[i]});
        accounted += (targets[i] == id ? 1 : 0) + (projects[i] == id ? 1 : 0);
        adj.prefetch_node(targets[i]);
    }
    for (std::uint32_t i = 0; i < own.size(); ++i) {
        const NameId neighbour = targets[i];
        if (neighbour == id) continue;
        const EntryRun back = adj.neighbours(neighbour);
        const std::uint32_t position = back.find(id);
        if (position == AdjacencyStore::npos) continue;
        plan.entries.push_back({neighbour, id});
        accounted += 1 + (back.projects()[position] == id ? 1 : 0);
    }
    if (adj.name_references(id) == accounted) return plan;

    // Entries that lost their reverse (to decay, or in a document) or that
    // name the concept as their project: only a scan finds the former.
    plan.entries.resize(own.size());
    add_entries_at(adj, slots_holding(adj.columns().target, adj.slot_extent(), id), id,
                   plan.entries);
    return plan;
}

RemovalPlan plan_project_removal(const AdjacencyStore& adj, std::string_view project) {
    RemovalPlan plan;
    const NameId id = adj.find_name(project);
    if (id == kNoName) return plan;
    add_entries_at(adj, slots_holding(adj.columns().project, adj.slot_extent(), id), kNoName,
                   plan.entries);
    return plan;
}

void apply_removal(AdjacencyStore& adj, const RemovalPlan& plan) noexcept {
    // Each entry holds references to its names until it goes, so the ids of
    // the entries still to come stay valid while earlier ones are removed.
    for (const auto& [from, to] : plan.entries) {
        const std::uint32_t position = adj.neighbours(from).find(to);
        assert(position != AdjacencyStore::npos);
        adj.remove_entry(from, position);
        if (from != plan.forgotten_key && adj.neighbours(from).empty()) adj.remove_key(from);
    }
    if (plan.forgotten_key != kNoName) adj.remove_key(plan.forgotten_key);
    adj.compact_after_removals();
}

}  // namespace cortexa
