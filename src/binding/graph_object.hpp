#pragma once

#include <memory>

#include "binding/python.hpp"
#include "analysis/graph.hpp"
#include "store/adjacency_store.hpp"

namespace cortexa::binding {

// The instance layout of LeanMemoryGraph.
struct GraphObject {
    PyObject_HEAD Graph* graph;  // owned; null only while construction fails
    // 0: free; n > 0: in shared use by n calls; -1: in exclusive use.
    Py_ssize_t borrow;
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

enum class Use { none, shared, exclusive };

// Takes the object for the length of one call and gives it back on every
// path. Re-entrant calls on the same object (from Python code that argument
// conversion runs) meet the borrow and fail instead of seeing a half-changed
// store.
class BorrowGuard {
public:
    BorrowGuard(GraphObject* graph, Use use) noexcept : use_(use) {
        if (use == Use::shared) {
            if (graph->borrow == -1) {
                PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
                return;
            }
            ++graph->borrow;
        } else if (use == Use::exclusive) {
            if (graph->borrow != 0) {
                PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
                return;
            }
            graph->borrow = -1;
        }
        graph_ = graph;
    }
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;
    ~BorrowGuard() { give_back(); }

    // False when the object was in conflicting use; the RuntimeError is set.
    explicit operator bool() const noexcept { return graph_ != nullptr; }

    // Gives the object back before the end of the call, once the store is no
    // longer used (a save that writes its text while other threads run).
    void give_back() noexcept {
        if (graph_ == nullptr) return;
        if (use_ == Use::shared)
            --graph_->borrow;
        else if (use_ == Use::exclusive)
            graph_->borrow = 0;
        graph_ = nullptr;
    }

private:
    GraphObject* graph_ = nullptr;
    Use use_;
};

}  // namespace cortexa::binding
