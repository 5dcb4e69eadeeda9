#include "analysis/graph_export.hpp"

#include "analysis/project_filter.hpp"

namespace cortexa {

std::vector<ConceptWeights> export_weights(const AdjacencyStore& adj) {
    std::vector<ConceptWeights> result;
    result.reserve(adj.node_count());
    adj.for_each_key([&](NameId id, const NeighbourMap& map) {
        ConceptWeights& row = result.emplace_back();
        row.concept_name = adj.name(id);
        row.neighbours.reserve(map.size());
        for (const EdgeHot& edge : map.hot())
            row.neighbours.emplace_back(adj.name(edge.target), edge.weight);
    });
    return result;
}

std::vector<ConceptWeights> export_weights_for_project(const AdjacencyStore& adj,
                                                       std::string_view project) {
    const ProjectFilter filter(adj, project);
    std::vector<ConceptWeights> result;
    adj.for_each_key([&](NameId id, const NeighbourMap& map) {
        ConceptWeights row{adj.name(id), {}};
        for (const EdgeHot& edge : map.hot())
            if (filter.admits(edge.project_id))
                row.neighbours.emplace_back(adj.name(edge.target), edge.weight);
        if (!row.neighbours.empty()) result.push_back(std::move(row));
    });
    return result;
}

}  // namespace cortexa
