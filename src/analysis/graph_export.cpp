#include "analysis/graph_export.hpp"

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

}  // namespace cortexa
