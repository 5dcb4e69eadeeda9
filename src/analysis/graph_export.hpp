// get_graph_data and get_graph_data_for_project: the store's entries as plain lists.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "store/adjacency_store.hpp"

namespace cortexa {

// The weights of one concept's entries. Names are views into the store and
// stay valid while it is not changed.
struct ConceptWeights {
    std::string_view concept_name;
    std::vector<std::pair<std::string_view, float>> neighbours;
};

// Every concept with the weight of each of its entries, empty neighbour maps
// included.
std::vector<ConceptWeights> export_weights(const AdjacencyStore& adj);

// What one project sees: each concept with the weights of its entries in
// `project` or the shared project; concepts with no such entry are left out.
std::vector<ConceptWeights> export_weights_for_project(const AdjacencyStore& adj,
                                                       std::string_view project);

// The weights of one concept's entries: all of them, or with a project those
// in it or in the shared project. Empty when the name is not a concept.
std::vector<std::pair<std::string_view, float>> neighbour_weights(
    const AdjacencyStore& adj, std::string_view concept_name,
    std::optional<std::string_view> project);

}  // namespace cortexa
