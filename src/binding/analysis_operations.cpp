// Read-only queries over the store.
#include "analysis/graph_export.hpp"
#include "binding/operations.hpp"

namespace cortexa::binding::operations {
namespace {

// {concept: {neighbour: weight}} as new dicts that share nothing with the
// store.
PyObject* weights_to_python(const std::vector<ConceptWeights>& rows) {
    OwnedRef outer(PyDict_New());
    if (!outer) return nullptr;
    for (const ConceptWeights& row : rows) {
        OwnedRef inner(PyDict_New());
        if (!inner) return nullptr;
        for (const auto& [neighbour, weight] : row.neighbours) {
            OwnedRef key(to_python(neighbour));
            OwnedRef value(key ? to_python(weight) : nullptr);
            if (!value || PyDict_SetItem(inner.get(), key.get(), value.get()) < 0) return nullptr;
        }
        OwnedRef key(to_python(row.concept_name));
        if (!key || PyDict_SetItem(outer.get(), key.get(), inner.get()) < 0) return nullptr;
    }
    return outer.release();
}

}  // namespace

PyObject* get_graph_data(AdjacencyStore* adj, const BoundArguments&) {
    return weights_to_python(export_weights(*adj));
}

}  // namespace cortexa::binding::operations
