#pragma once

#include "binding/method_table.hpp"

// The operations behind the methods of LeanMemoryGraph, one per method.
namespace cortexa::binding::operations {

PyObject* node_count(AdjacencyStore* adj, const BoundArguments& args);
PyObject* edge_count(AdjacencyStore* adj, const BoundArguments& args);
PyObject* to_json_str(AdjacencyStore* adj, const BoundArguments& args);
PyObject* get_graph_data(AdjacencyStore* adj, const BoundArguments& args);
PyObject* add_association(AdjacencyStore* adj, const BoundArguments& args);
PyObject* upsert_edge(AdjacencyStore* adj, const BoundArguments& args);
PyObject* decay_and_prune(AdjacencyStore* adj, const BoundArguments& args);
PyObject* record_feedback(AdjacencyStore* adj, const BoundArguments& args);
PyObject* promote_and_strengthen(AdjacencyStore* adj, const BoundArguments& args);
PyObject* strengthen_edge(AdjacencyStore* adj, const BoundArguments& args);

}  // namespace cortexa::binding::operations
