#include "analysis/graph_export.hpp"

namespace cortexa {

std::vector<ConceptWeights> export_weights(const AdjacencyStore& adj) {
    std::vector<ConceptWeights> result;
    result.reserve(adj.node_count());
    adj.for_each_key([&](NameId id, const Node& node) {
        ConceptWeights& row = result.emplace_back();
        row.concept_name = adj.name(id);
        row.neighbours.reserve(node.size());
        for (std::size_t i = 0; i < node.size(); ++i)
            row.neighbours.emplace_back(adj.name(node.targets[i]), node.edges[i].weight);
    });
    return result;
}

}  // namespace cortexa
