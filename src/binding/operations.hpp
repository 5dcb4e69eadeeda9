// The operations behind the methods of LeanMemoryGraph, one per method, and
// the two shapes an operation has; the method table lists them.
#pragma once

#include "binding/arguments.hpp"
#include "binding/graph_object.hpp"
#include "binding/python.hpp"

namespace cortexa::binding {

// One method's work once its arguments are matched and the object is taken:
// read the arguments, run the operation, convert the result. `graph` is null
// for static methods.
using Operation = PyObject* (*)(Graph* graph, const BoundArguments& args);

// The same for a method that may give the object back before it ends.
using ReleasingOperation = PyObject* (*)(Graph* graph, BorrowGuard& borrow,
                                         const BoundArguments& args);

}  // namespace cortexa::binding

namespace cortexa::binding::operations {

PyObject* node_count(Graph* graph, const BoundArguments& args);
PyObject* edge_count(Graph* graph, const BoundArguments& args);
PyObject* save_to_json(Graph* graph, BorrowGuard& borrow, const BoundArguments& args);
PyObject* to_json_str(Graph* graph, const BoundArguments& args);
PyObject* load_from_json(Graph* graph, const BoundArguments& args);
PyObject* get_graph_data(Graph* graph, const BoundArguments& args);
PyObject* get_graph_data_for_project(Graph* graph, const BoundArguments& args);
PyObject* spread_activation(Graph* graph, const BoundArguments& args);
PyObject* detect_clusters(Graph* graph, const BoundArguments& args);
PyObject* get_cluster_for_node(Graph* graph, const BoundArguments& args);
PyObject* cluster_label(Graph* graph, const BoundArguments& args);
PyObject* get_cluster_density(Graph* graph, const BoundArguments& args);
PyObject* get_concepts_for_insight(Graph* graph, const BoundArguments& args);
PyObject* add_association(Graph* graph, const BoundArguments& args);
PyObject* upsert_edge(Graph* graph, const BoundArguments& args);
PyObject* decay_and_prune(Graph* graph, const BoundArguments& args);
PyObject* record_feedback(Graph* graph, const BoundArguments& args);
PyObject* promote_and_strengthen(Graph* graph, const BoundArguments& args);
PyObject* strengthen_edge(Graph* graph, const BoundArguments& args);
PyObject* remove_association(Graph* graph, const BoundArguments& args);
PyObject* remove_concept(Graph* graph, const BoundArguments& args);
PyObject* remove_project(Graph* graph, const BoundArguments& args);
PyObject* get_edge(Graph* graph, const BoundArguments& args);
PyObject* neighbours(Graph* graph, const BoundArguments& args);
PyObject* from_json_str(Graph* graph, const BoundArguments& args);
PyObject* copy_graph(Graph* graph, BorrowGuard& borrow, const BoundArguments& args);
PyObject* reduce_graph(Graph* graph, const BoundArguments& args);
PyObject* add_associations(Graph* graph, const BoundArguments& args);

}  // namespace cortexa::binding::operations
