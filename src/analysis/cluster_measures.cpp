// Cluster measures: a group's hub by total weight and the density of a node set.
#include "analysis/cluster_measures.hpp"

#include <cstdint>
#include <vector>

#include "analysis/project_filter.hpp"

namespace cortexa {
namespace {

constexpr float kNoTotalYet = -1.0f;

// The sum of a concept's weights, from negative zero so that an empty map
// sums to a zero like everyone else's.
float total_weight(const EntryRun& run) noexcept {
    float total = -0.0f;
    for (const EntryState& state : run.states()) total += state.weight;
    return total;
}

// The qualifying entry from -> to, if there is one.
ConstEdgeRef qualifying_entry(const EntryRun& from, NameId to,
                              const ProjectFilter& filter) noexcept {
    if (to == kNoName) return {};
    const std::uint32_t position = from.find(to);
    if (position == EntryRun::npos) return {};
    const ConstEdgeRef entry = from.at(position);
    return filter.admits(entry.project_id()) ? entry : ConstEdgeRef{};
}

}  // namespace

std::string_view cluster_label(const AdjacencyStore& adj,
                               std::span<const std::string_view> cluster) {
    std::string_view best;
    float best_total = kNoTotalYet;
    for (const std::string_view name : cluster) {
        const NameId id = adj.find_name(name);
        const float total = adj.is_key(id) ? total_weight(adj.neighbours(id)) : 0.0f;
        // Strictly greater: a tie keeps the earlier name, a NaN never wins.
        if (total > best_total) {
            best = name;
            best_total = total;
        }
    }
    return best;
}

float cluster_density(const AdjacencyStore& adj, std::span<const std::string_view> nodes,
                      std::string_view project) {
    if (nodes.size() < 2) return 0.0f;
    const ProjectFilter filter(adj, project);
    // Each name is looked up once; the pair loop below then only probes
    // neighbour maps by id and allocates nothing.
    std::vector<NameId> ids;
    std::vector<EntryRun> runs;
    ids.reserve(nodes.size());
    runs.reserve(nodes.size());
    for (const std::string_view name : nodes) {
        ids.push_back(adj.find_name(name));
        runs.push_back(adj.neighbours(ids.back()));
    }

    float sum = 0.0f;
    std::uint64_t linked = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = i + 1; j < ids.size(); ++j) {
            ConstEdgeRef link = qualifying_entry(runs[i], ids[j], filter);
            if (!link) link = qualifying_entry(runs[j], ids[i], filter);
            if (!link) continue;
            sum += link.weight();
            ++linked;
        }
    }
    return linked == 0 ? 0.0f : sum / static_cast<float>(linked);
}

}  // namespace cortexa
