// The LeanMemoryGraph type: its slots, creation, deallocation and methods.
#include "binding/graph_object.hpp"

#include <new>

#include "binding/arguments.hpp"
#include "binding/errors.hpp"
#include "binding/method_table.hpp"
#include "binding/owned_ref.hpp"
#include "binding/protocols.hpp"

namespace cortexa::binding {
namespace {

const Parameters kConstructorParameters{"LeanMemoryGraph.__new__()", {}, 0};

PyObject* allocate(PyTypeObject* type, std::unique_ptr<AdjacencyStore> adj) {
    auto graph = std::make_unique<Graph>(std::move(adj));
    auto* object = reinterpret_cast<GraphObject*>(PyType_GenericAlloc(type, 0));
    if (object == nullptr) return nullptr;
    object->graph = graph.release();
    object->borrow = BorrowState{};
    return reinterpret_cast<PyObject*>(object);
}

PyObject* graph_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    try {
        BoundArguments bound(kConstructorParameters);
        if (!match_tuple_and_dict(kConstructorParameters, args, kwargs, bound)) return nullptr;
        return allocate(type, std::make_unique<AdjacencyStore>());
    } catch (...) {
        raise_from_current_exception();
        return nullptr;
    }
}

void graph_dealloc(PyObject* self) {
    auto* graph = reinterpret_cast<GraphObject*>(self);
    delete graph->graph;
    PyTypeObject* type = Py_TYPE(self);
    auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_slot(self);
    Py_DECREF(type);  // instances of heap types own a reference to their type
}

PyTypeObject* create_graph_type() {
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(graph_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(graph_dealloc)},
        {Py_tp_methods, method_definitions()},
        {Py_tp_repr, reinterpret_cast<void*>(graph_repr)},
        {Py_sq_contains, reinterpret_cast<void*>(graph_contains)},
        // The interpreter reads the signature "()" from this and finds no
        // docstring after it.
        {Py_tp_doc, const_cast<char*>("LeanMemoryGraph()\n--\n\n")},
        {0, nullptr},
    };
    // No base-type flag (no subclassing), no GC flag (an instance holds no
    // Python references), no dict or weak-reference offsets.
    //
    // The dotted name gives the type its __module__; a bare name would leave
    // it without one (breaking help() and pickle's messages) and makes the
    // interpreter warn. The type's own name is then set back to the bare one
    // that its messages show.
    static PyType_Spec spec = {"cortexa.LeanMemoryGraph", sizeof(GraphObject), 0,
                               Py_TPFLAGS_DEFAULT, slots};
    OwnedRef type(PyType_FromSpec(&spec));
    OwnedRef bare_name(type ? PyUnicode_FromString("LeanMemoryGraph") : nullptr);
    if (!bare_name || PyObject_SetAttrString(type.get(), "__name__", bare_name.get()) < 0)
        return nullptr;
    return reinterpret_cast<PyTypeObject*>(type.release());
}

}  // namespace

PyTypeObject* graph_type() {
    if (detail::created_graph_type == nullptr) detail::created_graph_type = create_graph_type();
    return detail::created_graph_type;
}

PyObject* wrap_store(std::unique_ptr<AdjacencyStore> adj) {
    PyTypeObject* type = graph_type();
    return type == nullptr ? nullptr : allocate(type, std::move(adj));
}

GraphObject* detail::as_graph_checked(PyObject* self) {
    PyTypeObject* type = graph_type();
    if (type == nullptr) return nullptr;
    if (self != nullptr && PyObject_TypeCheck(self, type))
        return reinterpret_cast<GraphObject*>(self);
    if (self == nullptr) {
        PyErr_SetString(PyExc_TypeError,
                        "'NoneType' object cannot be converted to 'LeanMemoryGraph'");
        return nullptr;
    }
    PyObject* name = type_qualname(self);
    if (name != nullptr) {
        raise_format(PyExc_TypeError, "'%U' object cannot be converted to 'LeanMemoryGraph'", name);
        Py_DECREF(name);
    }
    return nullptr;
}

}  // namespace cortexa::binding
