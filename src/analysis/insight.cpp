// The concepts one entry away from a group, with their strongest link.
#include "analysis/insight.hpp"

#include <cmath>
#include <cstdint>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "analysis/project_filter.hpp"

namespace cortexa {

std::vector<NeighbourWeight> concepts_for_insight(const AdjacencyStore& adj,
                                                  std::span<const std::string_view> concepts,
                                                  std::string_view project) {
    const ProjectFilter filter(adj, project);
    // Looked up by id: a name that the store does not hold has none, and
    // cannot be the neighbour of any entry either, so it excludes nothing.
    std::vector<NameId> members;
    members.reserve(concepts.size());
    boost::unordered_flat_set<NameId> excluded;
    for (const std::string_view name : concepts) {
        const NameId id = adj.find_name(name);
        if (id != kNoName && excluded.insert(id).second) members.push_back(id);
    }

    // Neighbours in the order they are first met, and where each one sits.
    std::vector<std::pair<NameId, float>> found;
    boost::unordered_flat_map<NameId, std::uint32_t> position_of;
    for (const NameId member : members) {
        const EntryRun run = adj.neighbours(member);
        const auto targets = run.targets();
        const auto projects = run.projects();
        const auto states = run.states();
        for (std::uint32_t i = 0; i < run.size(); ++i) {
            const NameId target = targets[i];
            if (!filter.admits(projects[i]) || excluded.contains(target)) continue;
            const auto [at, is_new] =
                position_of.try_emplace(target, static_cast<std::uint32_t>(found.size()));
            if (is_new) {
                found.emplace_back(target, states[i].weight);
                continue;
            }
            // The larger weight, a NaN on either side ignored.
            float& best = found[at->second].second;
            if (std::isnan(best) || states[i].weight > best) best = states[i].weight;
        }
    }

    std::vector<NeighbourWeight> result;
    result.reserve(found.size());
    for (const auto& [id, weight] : found) result.push_back({adj.name(id), weight});
    return result;
}

}  // namespace cortexa
