// Spreading activation: the walk that plans, and the step that applies its changes.
#include "analysis/spread_activation.hpp"

#include <algorithm>
#include <utility>

#include "analysis/project_filter.hpp"
#include "analysis/walk_prefetch.hpp"
#include "store/memory_rules.hpp"
#include "store/strengthen.hpp"

namespace cortexa {
namespace {

// Likewise for the entries to strengthen, read in list order.
constexpr std::size_t kStrengthenLookahead = 16;

using Pending = WalkMemory::Pending;

// Reads the store only: its changes are recorded in `result`, not made.
void walk(AdjacencyStore& adj, std::span<const std::string_view> starting, std::string_view project,
          std::uint64_t current_time, WalkMemory& result) {
    const ProjectFilter filter(adj, project);
    result.clear(adj.id_bound());
    IdMarks& visited = result.visited;
    RingQueue<Pending>& queue = result.queue;

    for (const std::string_view name : starting) {
        const NameId id = adj.find_name(name);
        // A name without an id is no concept and no neighbour of any entry:
        // its turn in the queue would do nothing, and nothing can reach it.
        if (id == kNoName) {
            result.outside.push_back(name);
            continue;
        }
        // A name given again gets one turn only. A second turn would read the
        // same entries with the same energy, find every concept they reach
        // already visited, and list again the first turn's strengthenings,
        // which the rate limit then refuses: it would only lengthen the lists.
        if (!visited.insert_new(id)) continue;
        result.activated.push_back({id, kSpreadStartingEnergy});
        queue.push({id, kSpreadStartingEnergy});
    }

    while (!queue.empty()) {
        if (queue.size() > kSlotLookahead) prefetch_slot(adj, queue.peek(kSlotLookahead).node);
        if (queue.size() > kEntriesLookahead)
            prefetch_entries(adj, queue.peek(kEntriesLookahead).node, true);

        const auto [node, energy] = queue.pop();
        // A neighbour that is not a concept itself has no entries.
        const EntryRun run = adj.neighbours(node);
        const auto targets = run.targets();
        const auto projects = run.projects();
        const auto states = run.states();
        const auto strengths = run.strengths();
        for (std::uint32_t position = 0; position < run.size(); ++position) {
            if (!filter.admits(projects[position])) continue;
            const float hop = (states[position].weight * energy) * strengths[position].salience;
            const bool strong = hop >= kSpreadPropagationThreshold;  // false for NaN
            // Strong entries back to visited concepts are reinforced too.
            // Nothing changes during the walk, so the rate limit can be asked
            // now: only the entries it lets through are listed.
            if (strong && strengthening_due(run.at(position).last_strengthened(), current_time))
                result.strengthenings.push_back(run.at_mutable(position));
            const NameId target = targets[position];
            if (visited.contains(target)) continue;
            if (strong) {
                visited.insert(target);
                result.activated.push_back({target, hop});
                queue.push({target, hop});
            } else if (states[position].latency_tier >= kSpreadRescueTier &&
                       hop >= kSpreadRescueFloor) {
                // Rescued: walked on at full energy, but not reported.
                visited.insert(target);
                result.promotions.push_back(run.at_mutable(position));
                queue.push({target, kSpreadRescuedEnergy});
            }
        }
    }
}

}  // namespace

ActivationPlan plan_activation(AdjacencyStore& adj, WalkMemory& memory,
                               std::span<const std::string_view> starting, std::string_view project,
                               std::uint64_t current_time) {
    walk(adj, starting, project, current_time, memory);
    memory.current_time = current_time;
    // Each starting name the store does not hold appears once; sorting finds
    // the repeats without hashing caller-chosen text.
    std::vector<std::string_view>& outside = memory.outside;
    std::sort(outside.begin(), outside.end());
    outside.erase(std::unique(outside.begin(), outside.end()), outside.end());
    return {memory.activated, outside};
}

void apply_activation(const WalkMemory& walk) noexcept {
    for (const EdgeRef entry : walk.promotions) promote_step(entry);
    const std::vector<EdgeRef>& strengthen = walk.strengthenings;
    for (std::size_t i = 0; i < strengthen.size(); ++i) {
        if (i + kStrengthenLookahead < strengthen.size()) {
            __builtin_prefetch(&strengthen[i + kStrengthenLookahead].weight(), 1);
            __builtin_prefetch(strengthen[i + kStrengthenLookahead].strengthened_address(), 1);
        }
        strengthen_due_entry(strengthen[i], walk.current_time);
    }
}

}  // namespace cortexa
