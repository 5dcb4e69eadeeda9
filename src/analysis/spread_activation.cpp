#include "analysis/spread_activation.hpp"

#include <algorithm>
#include <utility>

#include "analysis/project_filter.hpp"
#include "store/strengthen.hpp"

namespace cortexa {
namespace {

constexpr float kInitialEnergy = 1.0f;
constexpr float kPropagationThreshold = 0.1f;
constexpr float kRescueFloor = 0.05f;
constexpr std::uint8_t kRescueTier = 8;
constexpr float kRescuedEnergy = 1.0f;

// On a large store the walk waits for memory, not for arithmetic: each
// concept's slot and entries lie at their own addresses. The queue tells
// which concepts come next, so their memory is requested this many turns
// early: first the slot (which says where the entries are), then the entries.
constexpr std::size_t kSlotLookahead = 24;
constexpr std::size_t kEntriesLookahead = 8;
constexpr std::size_t kEntryBytesAhead = 512;  // the rest streams in behind
// Likewise for the entries to strengthen, read in list order.
constexpr std::size_t kStrengthenLookahead = 16;

using Pending = WalkMemory::Pending;

void prefetch_entries(const AdjacencyStore& adj, NameId node) noexcept {
    const NeighbourMap* map = adj.neighbours(node);
    if (map == nullptr) return;
    const auto* bytes = reinterpret_cast<const char*>(map->hot().data());
    const std::size_t size = std::min(map->size() * sizeof(EdgeHot), kEntryBytesAhead);
    for (std::size_t offset = 0; offset < size; offset += 64) __builtin_prefetch(bytes + offset);
}

// Reads the store only: its changes are recorded in `result`, not made.
void walk(AdjacencyStore& adj, std::span<const std::string_view> starting, std::string_view project,
          WalkMemory& result) {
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
        result.activated.emplace_back(id, kInitialEnergy);
        queue.push({id, kInitialEnergy});
    }

    while (!queue.empty()) {
        if (queue.size() > kSlotLookahead)
            __builtin_prefetch(adj.node_address(queue.peek(kSlotLookahead).node));
        if (queue.size() > kEntriesLookahead)
            prefetch_entries(adj, queue.peek(kEntriesLookahead).node);

        const auto [node, energy] = queue.pop();
        NeighbourMap* map = adj.neighbours(node);
        if (map == nullptr) continue;  // a neighbour that is not a concept itself
        const std::span<const EdgeHot> entries = map->hot();
        for (std::uint32_t position = 0; position < entries.size(); ++position) {
            const EdgeHot& entry = entries[position];
            if (!filter.admits(entry.project_id)) continue;
            const float hop = (entry.weight * energy) * entry.salience;
            const bool strong = hop >= kPropagationThreshold;  // false for NaN
            // Strong entries back to visited concepts are reinforced too.
            if (strong) result.strengthenings.push_back(map->at(position));
            if (visited.contains(entry.target)) continue;
            if (strong) {
                visited.insert(entry.target);
                result.activated.emplace_back(entry.target, hop);
                queue.push({entry.target, hop});
            } else if (entry.latency_tier >= kRescueTier && hop >= kRescueFloor) {
                // Rescued: walked on at full energy, but not reported.
                visited.insert(entry.target);
                result.promotions.push_back(map->at(position));
                queue.push({entry.target, kRescuedEnergy});
            }
        }
    }
}

ActivationMap to_activation_map(const AdjacencyStore& adj, WalkMemory& walk) {
    // Each starting name the store does not hold appears once with full
    // energy; sorting finds the repeats without hashing caller-chosen text.
    std::sort(walk.outside.begin(), walk.outside.end());
    walk.outside.erase(std::unique(walk.outside.begin(), walk.outside.end()), walk.outside.end());

    ActivationMap map;
    map.outside_names.assign(walk.outside.begin(), walk.outside.end());
    map.energies.reserve(walk.activated.size() + map.outside_names.size());
    for (const auto& [id, energy] : walk.activated) map.energies.push_back({adj.name(id), energy});
    // Views into outside_names, complete now: its strings no longer move.
    for (const std::string& name : map.outside_names)
        map.energies.push_back({name, kInitialEnergy});
    return map;
}

void apply_changes(const WalkMemory& walk, std::uint64_t current_time) noexcept {
    for (const EdgeRef entry : walk.promotions) promote_step(entry);
    const std::vector<EdgeRef>& strengthen = walk.strengthenings;
    for (std::size_t i = 0; i < strengthen.size(); ++i) {
        // The rate limit reads the cold part; the hot part is written only
        // when the window is open.
        if (i + kStrengthenLookahead < strengthen.size())
            __builtin_prefetch(strengthen[i + kStrengthenLookahead].cold);
        strengthen_step(strengthen[i], current_time);
    }
}

}  // namespace

ActivationMap spread_activation(AdjacencyStore& adj, WalkMemory& memory,
                                std::span<const std::string_view> starting, std::string_view project,
                                std::uint64_t current_time) {
    walk(adj, starting, project, memory);
    // Everything that may fail comes before the first change to the store.
    ActivationMap result = to_activation_map(adj, memory);
    apply_changes(memory, current_time);
    return result;
}

}  // namespace cortexa
