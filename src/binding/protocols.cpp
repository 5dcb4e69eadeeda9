// The `in` test and repr of LeanMemoryGraph.
#include "binding/protocols.hpp"

#include <cstdint>
#include <string_view>

#include "binding/errors.hpp"
#include "binding/graph_object.hpp"

namespace cortexa::binding {

// Follows the `in` protocol's convention: 1 for contained, 0 for not, and -1 only when a Python
// exception is pending, so every failure path below returns -1 after something has raised.
int graph_contains(PyObject* self, PyObject* name) noexcept {
    try {
        GraphObject* graph = as_graph(self);
        if (graph == nullptr) return -1;
        // A shared borrow is held for the whole lookup, so the store is read under it; when the
        // guard cannot be taken the test fails with -1.
        const BorrowGuard borrow(self, graph->borrow, Use::shared);
        if (!borrow) return -1;
        // A non-str is simply not contained (0), not a TypeError.
        if (!PyUnicode_Check(name)) return 0;
        Py_ssize_t size = 0;
        const char* bytes = PyUnicode_AsUTF8AndSize(name, &size);
        // Only an encoding failure is answered with 0; any other error, such as running out of
        // memory, stays set and gives -1.
        if (bytes == nullptr) {
            // A lone surrogate: no name of the store can be it.
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return -1;
            PyErr_Clear();
            return 0;
        }
        const AdjacencyStore& adj = graph->graph->store();
        // Answers 1 only when is_key accepts the id that find_name gives for the exact UTF-8 bytes
        // of the name.
        return adj.is_key(adj.find_name(std::string_view(bytes, static_cast<std::size_t>(size))))
                   ? 1
                   : 0;
    } catch (...) {
        // Turns any C++ exception into the matching Python exception before reporting failure.
        raise_from_current_exception();
        return -1;
    }
}

PyObject* graph_repr(PyObject* self) noexcept {
    try {
        GraphObject* graph = as_graph(self);
        if (graph == nullptr) return nullptr;
        const BorrowGuard borrow(self, graph->borrow, Use::shared);
        if (!borrow) return nullptr;
        const AdjacencyStore& adj = graph->graph->store();
        // Both counts are widened to unsigned long long to match the %llu conversions, whatever
        // width the store returns.
        const auto concepts = static_cast<unsigned long long>(adj.node_count());
        const auto entries = static_cast<unsigned long long>(adj.entry_count());
        // Singular forms only for exactly one: 1 gives "1 concept, 1 entry", while 0 or 2 give
        // "concepts" and "entries".
        return PyUnicode_FromFormat("<LeanMemoryGraph: %llu concept%s, %llu entr%s>", concepts,
                                    concepts == 1 ? "" : "s", entries, entries == 1 ? "y" : "ies");
    } catch (...) {
        raise_from_current_exception();
        return nullptr;
    }
}

}  // namespace cortexa::binding
