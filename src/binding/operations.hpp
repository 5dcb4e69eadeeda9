#pragma once

#include "binding/method_table.hpp"

// The operations behind the methods of LeanMemoryGraph, one per method.
namespace cortexa::binding::operations {

PyObject* node_count(AdjacencyStore* adj, const BoundArguments& args);
PyObject* edge_count(AdjacencyStore* adj, const BoundArguments& args);
PyObject* save_to_json(AdjacencyStore* adj, const BoundArguments& args);
PyObject* to_json_str(AdjacencyStore* adj, const BoundArguments& args);
PyObject* load_from_json(AdjacencyStore* adj, const BoundArguments& args);
PyObject* get_graph_data(AdjacencyStore* adj, const BoundArguments& args);
PyObject* add_association(AdjacencyStore* adj, const BoundArguments& args);
PyObject* upsert_edge(AdjacencyStore* adj, const BoundArguments& args);

}  // namespace cortexa::binding::operations
