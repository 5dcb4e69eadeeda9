// The whole graph, or one project's part, as concepts with their neighbours' weights.
#include "analysis/graph_export.hpp"

#include "analysis/project_filter.hpp"

namespace cortexa {

// One row per key in for_each_key order, including concepts with no entries; reserving node_count
// rows avoids regrowth while rows are added.
std::vector<ConceptWeights> export_weights(const AdjacencyStore& adj) {
    std::vector<ConceptWeights> result;
    result.reserve(adj.node_count());
    adj.for_each_key([&](NameId id, const EntryRun& run) {
        // The row is filled through the reference emplace_back returns, and that reference is used
        // only before the next row is added, so a reallocation cannot leave it dangling.
        ConceptWeights& row = result.emplace_back();
        row.concept_name = adj.name(id);
        row.neighbours.reserve(run.size());
        const auto targets = run.targets();
        const auto states = run.states();
        for (std::uint32_t i = 0; i < run.size(); ++i)
            row.neighbours.emplace_back(adj.name(targets[i]), states[i].weight);
    });
    return result;
}

std::vector<ConceptWeights> export_weights_for_project(const AdjacencyStore& adj,
                                                       std::string_view project) {
    const ProjectFilter filter(adj, project);
    std::vector<ConceptWeights> result;
    adj.for_each_key([&](NameId id, const EntryRun& run) {
        // The row is built aside and kept only if an entry passes the filter, so the number of
        // rows is unknown and nothing is reserved.
        ConceptWeights row{adj.name(id), {}};
        const auto targets = run.targets();
        const auto projects = run.projects();
        const auto states = run.states();
        for (std::uint32_t i = 0; i < run.size(); ++i)
            if (filter.admits(projects[i]))
                row.neighbours.emplace_back(adj.name(targets[i]), states[i].weight);
        if (!row.neighbours.empty()) result.push_back(std::move(row));
    });
    return result;
}

std::vector<std::pair<std::string_view, float>> neighbour_weights(
    const AdjacencyStore& adj, std::string_view concept_name,
    std::optional<std::string_view> project) {
    // A name that is no concept yields an empty run, so both branches return an empty list.
    const EntryRun run = adj.neighbours(adj.find_name(concept_name));
    const auto targets = run.targets();
    const auto projects = run.projects();
    const auto states = run.states();
    std::vector<std::pair<std::string_view, float>> result;
    // The exact size without a project, and an upper bound with one.
    result.reserve(run.size());
    if (!project) {
        for (std::uint32_t i = 0; i < run.size(); ++i)
            result.emplace_back(adj.name(targets[i]), states[i].weight);
        return result;
    }
    // std::nullopt means every entry. An empty string is looked up as a project name instead.
    const ProjectFilter filter(adj, *project);
    for (std::uint32_t i = 0; i < run.size(); ++i)
        if (filter.admits(projects[i])) result.emplace_back(adj.name(targets[i]), states[i].weight);
    return result;
}

}  // namespace cortexa
