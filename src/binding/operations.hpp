#pragma once

#include "binding/method_table.hpp"

// The operations behind the methods of LeanMemoryGraph, one per method.
namespace cortexa::binding::operations {

PyObject* node_count(AdjacencyStore* adj, const BoundArguments& args);
PyObject* edge_count(AdjacencyStore* adj, const BoundArguments& args);
PyObject* save_to_json(AdjacencyStore* adj, BorrowGuard& borrow, const BoundArguments& args);
PyObject* to_json_str(AdjacencyStore* adj, const BoundArguments& args);
PyObject* load_from_json(AdjacencyStore* adj, const BoundArguments& args);
PyObject* get_graph_data(AdjacencyStore* adj, const BoundArguments& args);
PyObject* get_graph_data_for_project(AdjacencyStore* adj, const BoundArguments& args);
PyObject* spread_activation(AdjacencyStore* adj, const BoundArguments& args);
PyObject* detect_clusters(AdjacencyStore* adj, const BoundArguments& args);
PyObject* get_cluster_for_node(AdjacencyStore* adj, const BoundArguments& args);
PyObject* cluster_label(AdjacencyStore* adj, const BoundArguments& args);
PyObject* get_cluster_density(AdjacencyStore* adj, const BoundArguments& args);
PyObject* get_concepts_for_insight(AdjacencyStore* adj, const BoundArguments& args);
PyObject* add_association(AdjacencyStore* adj, const BoundArguments& args);
PyObject* upsert_edge(AdjacencyStore* adj, const BoundArguments& args);
PyObject* decay_and_prune(AdjacencyStore* adj, const BoundArguments& args);
PyObject* record_feedback(AdjacencyStore* adj, const BoundArguments& args);
PyObject* promote_and_strengthen(AdjacencyStore* adj, const BoundArguments& args);
PyObject* strengthen_edge(AdjacencyStore* adj, const BoundArguments& args);

}  // namespace cortexa::binding::operations
