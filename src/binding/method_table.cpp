#include "binding/method_table.hpp"

#include <array>
#include <utility>

#include "binding/errors.hpp"
#include "binding/operations.hpp"

namespace cortexa::binding {
namespace {

namespace op = operations;

constexpr CallForm kNone = CallForm::no_arguments;
constexpr CallForm kArgs = CallForm::arguments;
constexpr Use kShared = Use::shared;
constexpr Use kExclusive = Use::exclusive;

#define CORTEXA_FULL_NAME(method) "LeanMemoryGraph." method "()"
#define CORTEXA_DOC(signature, docstring) signature "\n--\n\n" docstring

constexpr const char* kAddAssociationParameters[] = {"concept_a",      "concept_b",    "project_id",
                                                     "initial_weight", "current_time", "salience",
                                                     "is_landmark"};
constexpr const char* kUpsertEdgeParameters[] = {
    "a", "b", "pid", "weight", "current_time", "salience", "is_landmark"};
constexpr const char* kPathParameters[] = {"path"};

// Methods appear in this order on the type. A method is listed here only once
// its operation works.
// clang-format off
constexpr std::array kMethods = {
    MethodSpec{"node_count", kNone, kShared,
        CORTEXA_DOC("node_count($self)", ""),
        {}, op::node_count},
    MethodSpec{"edge_count", kNone, kShared,
        CORTEXA_DOC("edge_count($self)", ""),
        {}, op::edge_count},
    MethodSpec{"save_to_json", kArgs, kShared,
        CORTEXA_DOC("save_to_json($self, path)", ""),
        {CORTEXA_FULL_NAME("save_to_json"), kPathParameters, 1}, op::save_to_json},
    MethodSpec{"to_json_str", kNone, kShared,
        CORTEXA_DOC("to_json_str($self)", ""),
        {}, op::to_json_str},
    MethodSpec{"load_from_json", CallForm::static_arguments, Use::none,
        CORTEXA_DOC("load_from_json(path)", ""),
        {CORTEXA_FULL_NAME("load_from_json"), kPathParameters, 1}, op::load_from_json},
    MethodSpec{"get_graph_data", kNone, kShared,
        CORTEXA_DOC("get_graph_data($self)", ""),
        {}, op::get_graph_data},
    MethodSpec{"add_association", kArgs, kExclusive,
        CORTEXA_DOC("add_association($self, concept_a, concept_b, project_id, initial_weight, "
                    "current_time=0, salience=0.5, is_landmark=False)",
            "Add a bidirectional association between two concepts.\n"
            "\n"
            "If the edge already exists, it is strengthened.\n"
            "`current_time` is used to set `created_at` on new edges.\n"
            "`salience` sets the importance (0.0\u20131.0, default 0.5).\n"
            "`is_landmark` makes the edge immune to decay."),
        {CORTEXA_FULL_NAME("add_association"), kAddAssociationParameters, 4}, op::add_association},
    MethodSpec{"_upsert_edge", kArgs, kExclusive,
        CORTEXA_DOC("_upsert_edge($self, a, b, pid, weight, current_time, salience, is_landmark)", ""),
        {CORTEXA_FULL_NAME("_upsert_edge"), kUpsertEdgeParameters, 7}, op::upsert_edge},
};
// clang-format on

PyObject* call_with_arguments(const MethodSpec& spec, PyObject* self, PyObject* const* args,
                              Py_ssize_t nargs, PyObject* kwnames) noexcept {
    try {
        BoundArguments bound(spec.parameters);
        if (!match_vectorcall(spec.parameters, args, nargs, kwnames, bound)) return nullptr;
        if (spec.use == Use::none) return spec.operation(nullptr, bound);
        GraphObject* graph = as_graph(self);
        if (graph == nullptr) return nullptr;
        const BorrowGuard borrow(graph, spec.use);
        if (!borrow) return nullptr;
        return spec.operation(graph->adj, bound);
    } catch (...) {
        raise_from_current_exception();
        return nullptr;
    }
}

PyObject* call_without_arguments(const MethodSpec& spec, PyObject* self) noexcept {
    try {
        const BoundArguments none(spec.parameters);
        GraphObject* graph = as_graph(self);
        if (graph == nullptr) return nullptr;
        const BorrowGuard borrow(graph, spec.use);
        if (!borrow) return nullptr;
        return spec.operation(graph->adj, none);
    } catch (...) {
        raise_from_current_exception();
        return nullptr;
    }
}

// The interpreter wants one C function per method; these templates stamp one
// out per table row.
template <std::size_t Row>
PyObject* arguments_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    return call_with_arguments(kMethods[Row], self, args, nargs, kwnames);
}

template <std::size_t Row>
PyObject* no_arguments_entry(PyObject* self, PyObject*) {
    return call_without_arguments(kMethods[Row], self);
}

template <std::size_t Row>
PyMethodDef definition_of() {
    constexpr const MethodSpec& spec = kMethods[Row];
    if constexpr (spec.form == CallForm::no_arguments) {
        return {spec.name, no_arguments_entry<Row>, METH_NOARGS, spec.doc};
    } else {
        int flags = METH_FASTCALL | METH_KEYWORDS;
        if (spec.form == CallForm::static_arguments) flags |= METH_STATIC;
        // The interpreter calls through the generic pointer with the
        // signature that the flags announce.
        auto entry =
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(arguments_entry<Row>));
        return {spec.name, entry, flags, spec.doc};
    }
}

template <std::size_t... Rows>
std::array<PyMethodDef, sizeof...(Rows) + 1> build_definitions(std::index_sequence<Rows...>) {
    return {definition_of<Rows>()..., PyMethodDef{nullptr, nullptr, 0, nullptr}};
}

}  // namespace

PyMethodDef* method_definitions() {
    static auto definitions = build_definitions(std::make_index_sequence<kMethods.size()>());
    return definitions.data();
}

}  // namespace cortexa::binding
