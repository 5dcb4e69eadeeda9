// The LeanMemoryGraph instance layout and the type object that describes it.
#pragma once

#include <memory>

#include "analysis/graph.hpp"
#include "binding/borrow.hpp"
#include "binding/python.hpp"
#include "store/adjacency_store.hpp"

namespace cortexa::binding {

// The instance layout of LeanMemoryGraph.
struct GraphObject {
    PyObject_HEAD Graph* graph;  // owned; null only while construction fails
    BorrowState borrow;
};

// The LeanMemoryGraph type, created on first use and kept for the life of the
// process. Returns a borrowed reference, or nullptr with an error set.
PyTypeObject* graph_type();

namespace detail {
// The type once graph_type() has created it, else nullptr.
inline PyTypeObject* created_graph_type = nullptr;
GraphObject* as_graph_checked(PyObject* self);
}  // namespace detail

// A new LeanMemoryGraph around `adj`, which it takes over.
PyObject* wrap_store(std::unique_ptr<AdjacencyStore> adj);

// `self` as a graph, or nullptr with the conversion TypeError set. Every
// method call starts here, so the usual case costs one comparison: the type
// cannot be subclassed, so its instances have exactly this type.
inline GraphObject* as_graph(PyObject* self) {
    if (self != nullptr && Py_TYPE(self) == detail::created_graph_type)
        return reinterpret_cast<GraphObject*>(self);
    return detail::as_graph_checked(self);
}

}  // namespace cortexa::binding
