// The method table of LeanMemoryGraph and the entry points that match a
// call's arguments, take the object and run the row's operation.
#include "binding/method_table.hpp"

#include <array>
#include <utility>

#include "binding/errors.hpp"
#include "store/memory_rules.hpp"

namespace cortexa::binding {
namespace {

namespace op = operations;

// Short names for the call forms and uses that most rows of the table repeat; the two static rows
// spell out CallForm::static_arguments and Use::none in full instead.
constexpr CallForm kNone = CallForm::no_arguments;
constexpr CallForm kArgs = CallForm::arguments;
constexpr Use kShared = Use::shared;
constexpr Use kExclusive = Use::exclusive;

// Builds the name that argument errors report by joining adjacent literals:
// CORTEXA_FULL_NAME("get_edge") becomes "LeanMemoryGraph.get_edge()".
#define CORTEXA_FULL_NAME(method) "LeanMemoryGraph." method "()"
// Joins a text signature and a docstring with "\n--\n\n", the separator after which the
// interpreter takes the first part as the method's text signature and the rest as its __doc__;
// "$self" in the signature marks the bound object, so it does not show as a parameter.
#define CORTEXA_DOC(signature, docstring) signature "\n--\n\n" docstring
// The text of a default value, from the macro that also gives the store its
// value.
#define CORTEXA_TEXT_OF(value) #value
// The second level lets its argument macro expand before it is turned into text:
// CORTEXA_TEXT(CORTEXA_DEFAULT_TIME) gives the text of that macro's value, while
// CORTEXA_TEXT_OF(CORTEXA_DEFAULT_TIME) would give the macro's own name.
#define CORTEXA_TEXT(value) CORTEXA_TEXT_OF(value)

// The text signature spells this default as Python does.
static_assert(!kDefaultLandmark, "add_association's text signature says is_landmark=False");

// Each array lists a method's parameter names in the positions that the operations read from
// BoundArguments. The number after the array in a row's Parameters matches the count of leading
// parameters with no default in that row's text signature. Here 4 leaves current_time, salience
// and is_landmark with defaults.
constexpr const char* kAddAssociationParameters[] = {"concept_a",      "concept_b",    "project_id",
                                                     "initial_weight", "current_time", "salience",
                                                     "is_landmark"};
// Takes the same seven positions as add_association under shorter names, but the _upsert_edge row
// gives 7, so every argument must be passed.
constexpr const char* kUpsertEdgeParameters[] = {
    "a", "b", "pid", "weight", "current_time", "salience", "is_landmark"};
constexpr const char* kDecayParameters[] = {"decay_rate"};
constexpr const char* kFeedbackParameters[] = {"concept_a", "concept_b", "was_useful",
                                               "current_time"};
// "from" is a Python keyword, so Python source cannot write from=...; callers pass it by position
// or through a ** dict.
constexpr const char* kPromoteParameters[] = {"from", "to"};
constexpr const char* kStrengthenParameters[] = {"from", "to", "current_time"};
// Shared by get_graph_data_for_project and remove_project, and those rows' operations read the
// same position.
constexpr const char* kProjectParameters[] = {"project_id"};
constexpr const char* kSpreadActivationParameters[] = {"starting_nodes", "current_project",
                                                       "current_time"};
constexpr const char* kDetectClustersParameters[] = {"project_id", "min_weight"};
constexpr const char* kClusterForNodeParameters[] = {"node", "project_id"};
constexpr const char* kClusterLabelParameters[] = {"cluster"};
constexpr const char* kClusterDensityParameters[] = {"nodes", "project_id"};
constexpr const char* kInsightParameters[] = {"insight_concepts", "project_id"};
// Shared by save_to_json and load_from_json; both operations read it through path_argument::path.
constexpr const char* kPathParameters[] = {"path"};
// Shared by remove_association and get_edge.
constexpr const char* kPairParameters[] = {"a", "b"};
constexpr const char* kNameParameters[] = {"name"};
// The neighbours row gives 1, so only name is required and project_id may be left out, shown as
// None in its signature.
constexpr const char* kNeighboursParameters[] = {"name", "project_id"};
constexpr const char* kTextParameters[] = {"text"};
constexpr const char* kMemoParameters[] = {"memo"};
// Only rows is required; the other three supply whatever a row leaves out.
constexpr const char* kAddAssociationsParameters[] = {"rows", "current_time", "salience",
                                                      "is_landmark"};

// Methods appear in this order on the type.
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
        {CORTEXA_FULL_NAME("save_to_json"), kPathParameters, 1}, nullptr, op::save_to_json},
    MethodSpec{"to_json_str", kNone, kShared,
        CORTEXA_DOC("to_json_str($self)", ""),
        {}, op::to_json_str},
    MethodSpec{"load_from_json", CallForm::static_arguments, Use::none,
        CORTEXA_DOC("load_from_json(path)", ""),
        {CORTEXA_FULL_NAME("load_from_json"), kPathParameters, 1}, op::load_from_json},
    MethodSpec{"get_graph_data", kNone, kShared,
        CORTEXA_DOC("get_graph_data($self)", ""),
        {}, op::get_graph_data},
    MethodSpec{"get_graph_data_for_project", kArgs, kShared,
        CORTEXA_DOC("get_graph_data_for_project($self, project_id)", ""),
        {CORTEXA_FULL_NAME("get_graph_data_for_project"), kProjectParameters, 1},
        op::get_graph_data_for_project},
    MethodSpec{"add_association", kArgs, kExclusive,
        CORTEXA_DOC("add_association($self, concept_a, concept_b, project_id, initial_weight, "
                    "current_time=" CORTEXA_TEXT(CORTEXA_DEFAULT_TIME)
                    ", salience=" CORTEXA_TEXT(CORTEXA_DEFAULT_SALIENCE) ", is_landmark=False)",
            "Add a bidirectional association between two concepts.\n"
            "\n"
            "If the edge already exists, it is strengthened.\n"
            "`current_time` is used to set `created_at` on new edges.\n"
            "`salience` sets the importance (0.0\u20131.0, default 0.5).\n"
            "`is_landmark` makes the edge immune to decay."),
        {CORTEXA_FULL_NAME("add_association"), kAddAssociationParameters, 4}, op::add_association},
    MethodSpec{"decay_and_prune", kArgs, kExclusive,
        CORTEXA_DOC("decay_and_prune($self, decay_rate)",
            "Decay all edge weights and prune dead edges.\n"
            "\n"
            "Landmark edges are immune to decay.\n"
            "Salience reduces effective decay rate.\n"
            "Returns the number of edges pruned."),
        {CORTEXA_FULL_NAME("decay_and_prune"), kDecayParameters, 1}, op::decay_and_prune},
    MethodSpec{"spread_activation", kArgs, kExclusive,
        CORTEXA_DOC("spread_activation($self, starting_nodes, current_project, current_time)",
            "Spread activation from starting nodes through the graph.\n"
            "\n"
            "Energy propagates along edges, weighted by edge weight AND salience.\n"
            "Returns a map of activated concepts \u2192 energy levels."),
        {CORTEXA_FULL_NAME("spread_activation"), kSpreadActivationParameters, 3},
        op::spread_activation},
    MethodSpec{"detect_clusters", kArgs, kShared,
        CORTEXA_DOC("detect_clusters($self, project_id, min_weight)",
            "Detect natural concept clusters using connected components.\n"
            "\n"
            "Only considers edges above `min_weight` for the given project.\n"
            "Returns a list of clusters, each a list of concept names."),
        {CORTEXA_FULL_NAME("detect_clusters"), kDetectClustersParameters, 2},
        op::detect_clusters},
    MethodSpec{"get_cluster_for_node", kArgs, kShared,
        CORTEXA_DOC("get_cluster_for_node($self, node, project_id)",
            "Find all nodes in the same cluster as `node`."),
        {CORTEXA_FULL_NAME("get_cluster_for_node"), kClusterForNodeParameters, 2},
        op::get_cluster_for_node},
    MethodSpec{"cluster_label", kArgs, kShared,
        CORTEXA_DOC("cluster_label($self, cluster)",
            "Return the \"hub\" node of a cluster \u2014 highest total edge weight."),
        {CORTEXA_FULL_NAME("cluster_label"), kClusterLabelParameters, 1}, op::cluster_label},
    MethodSpec{"get_cluster_density", kArgs, kShared,
        CORTEXA_DOC("get_cluster_density($self, nodes, project_id)",
            "Compute the average edge weight among all pairs in a node set.\n"
            "\n"
            "Used by SchemaDetector to assess cluster density / quality."),
        {CORTEXA_FULL_NAME("get_cluster_density"), kClusterDensityParameters, 2},
        op::get_cluster_density},
    MethodSpec{"get_concepts_for_insight", kArgs, kShared,
        CORTEXA_DOC("get_concepts_for_insight($self, insight_concepts, project_id)",
            "Return all directly connected concepts and their max edge weights.\n"
            "\n"
            "Given the concepts belonging to an insight, returns all neighbours\n"
            "(excluding the input set) with the strongest link weight to each."),
        {CORTEXA_FULL_NAME("get_concepts_for_insight"), kInsightParameters, 2},
        op::get_concepts_for_insight},
    MethodSpec{"record_feedback", kArgs, kExclusive,
        CORTEXA_DOC("record_feedback($self, concept_a, concept_b, was_useful, current_time)",
            "Record a retrieval feedback event on an edge.\n"
            "\n"
            "Increments `retrieval_count`. If `was_useful`, also increments\n"
            "`useful_count` and strengthens the edge. If not useful, applies\n"
            "a gentle weight penalty."),
        {CORTEXA_FULL_NAME("record_feedback"), kFeedbackParameters, 4}, op::record_feedback},
    MethodSpec{"_upsert_edge", kArgs, kExclusive,
        CORTEXA_DOC("_upsert_edge($self, a, b, pid, weight, current_time, salience, "
                    "is_landmark)", ""),
        {CORTEXA_FULL_NAME("_upsert_edge"), kUpsertEdgeParameters, 7}, op::upsert_edge},
    MethodSpec{"promote_and_strengthen", kArgs, kExclusive,
        CORTEXA_DOC("promote_and_strengthen($self, from, to)", ""),
        {CORTEXA_FULL_NAME("promote_and_strengthen"), kPromoteParameters, 2},
        op::promote_and_strengthen},
    MethodSpec{"strengthen_edge", kArgs, kExclusive,
        CORTEXA_DOC("strengthen_edge($self, from, to, current_time)", ""),
        {CORTEXA_FULL_NAME("strengthen_edge"), kStrengthenParameters, 3}, op::strengthen_edge},
    MethodSpec{"remove_association", kArgs, kExclusive,
        CORTEXA_DOC("remove_association($self, a, b)",
            "Remove the association between two concepts, in both directions.\n"
            "\n"
            "Concepts left without entries are removed, as decay does.\n"
            "Returns the number of directed entries removed (0 to 2)."),
        {CORTEXA_FULL_NAME("remove_association"), kPairParameters, 2}, op::remove_association},
    MethodSpec{"remove_concept", kArgs, kExclusive,
        CORTEXA_DOC("remove_concept($self, name)",
            "Forget a concept: its own entries and every entry pointing to it.\n"
            "\n"
            "Concepts left without entries are removed, as decay does.\n"
            "Returns the number of directed entries removed."),
        {CORTEXA_FULL_NAME("remove_concept"), kNameParameters, 1}, op::remove_concept},
    MethodSpec{"remove_project", kArgs, kExclusive,
        CORTEXA_DOC("remove_project($self, project_id)",
            "Remove every entry recorded in the project `project_id`.\n"
            "\n"
            "Concepts left without entries are removed, as decay does.\n"
            "Returns the number of directed entries removed."),
        {CORTEXA_FULL_NAME("remove_project"), kProjectParameters, 1}, op::remove_project},
    MethodSpec{"get_edge", kArgs, kShared,
        CORTEXA_DOC("get_edge($self, a, b)",
            "Return the fields of the directed entry a \u2192 b as a dict, or None.\n"
            "\n"
            "The keys and values are those of the entry in the graph document."),
        {CORTEXA_FULL_NAME("get_edge"), kPairParameters, 2}, op::get_edge},
    MethodSpec{"neighbours", kArgs, kShared,
        CORTEXA_DOC("neighbours($self, name, project_id=None)",
            "Return the weight of each entry of a concept, by neighbour.\n"
            "\n"
            "With `project_id`, only entries of that project or \"Global\" count."),
        {CORTEXA_FULL_NAME("neighbours"), kNeighboursParameters, 1}, op::neighbours},
    MethodSpec{"from_json_str", CallForm::static_arguments, Use::none,
        CORTEXA_DOC("from_json_str(text)",
            "Read a graph document from a str or bytes into a new graph.\n"
            "\n"
            "It is read as load_from_json reads a file, with the same errors."),
        {CORTEXA_FULL_NAME("from_json_str"), kTextParameters, 1}, op::from_json_str},
    MethodSpec{"__copy__", kArgs, kShared,
        CORTEXA_DOC("__copy__($self)", "Return an independent copy of the graph."),
        {CORTEXA_FULL_NAME("__copy__"), {}, 0}, nullptr, op::copy_graph},
    MethodSpec{"__deepcopy__", kArgs, kShared,
        CORTEXA_DOC("__deepcopy__($self, memo)",
            "Return an independent copy of the graph (it holds no Python objects)."),
        {CORTEXA_FULL_NAME("__deepcopy__"), kMemoParameters, 1}, nullptr, op::copy_graph},
    MethodSpec{"__reduce__", kNone, kShared,
        CORTEXA_DOC("__reduce__($self)",
            "Pickle the graph as its document, read back by from_json_str."),
        {}, op::reduce_graph},
    MethodSpec{"add_associations", kArgs, kExclusive,
        CORTEXA_DOC("add_associations($self, rows, current_time=" CORTEXA_TEXT(CORTEXA_DEFAULT_TIME)
                    ", salience=" CORTEXA_TEXT(CORTEXA_DEFAULT_SALIENCE) ", "
                    "is_landmark=False)",
            "Add many associations: add_association(*row) for each row, in order.\n"
            "\n"
            "Each row is a tuple or list of add_association's arguments, from\n"
            "(concept_a, concept_b, project_id, initial_weight) up to all seven;\n"
            "the arguments it leaves out are taken from this call's.\n"
            "All rows are converted first: a bad row changes nothing."),
        {CORTEXA_FULL_NAME("add_associations"), kAddAssociationsParameters, 1},
        op::add_associations},
};
// clang-format on

PyObject* call_with_arguments(const MethodSpec& spec, PyObject* self, PyObject* const* args,
                              Py_ssize_t nargs, PyObject* kwnames) noexcept {
    // The entry points are noexcept, so any C++ exception from matching, borrowing or the
    // operation must be caught here. Otherwise it would end the process instead of reaching
    // Python.
    try {
        // Holds the matched arguments by position. It is sized from the row's parameters before
        // matching fills it.
        BoundArguments bound(spec.parameters);
        // Matching comes before self is checked or borrowed, so a call with bad arguments fails
        // with its error set and never touches the graph.
        if (!match_vectorcall(spec.parameters, args, nargs, kwnames, bound)) return nullptr;
        // Static rows are registered with METH_STATIC, so self carries no graph. The operation
        // gets a null graph and builds a new object itself.
        if (spec.use == Use::none) return spec.operation(nullptr, bound);
        // Fails with the conversion TypeError when self is not a LeanMemoryGraph, for example when
        // the method is called through the type on another object.
        GraphObject* graph = as_graph(self);
        if (graph == nullptr) return nullptr;
        // Takes the object for shared or exclusive use as the row says. A guard that converts to
        // false has refused, and the call returns nullptr so the raised error reaches the caller.
        BorrowGuard borrow(self, graph->borrow, spec.use);
        if (!borrow) return nullptr;
        // Rows whose operation slot is nullptr set releasing instead: save_to_json, __copy__ and
        // __deepcopy__. These get the guard itself so they can give the object back once the graph
        // is printed, before their slower work.
        if (spec.releasing != nullptr) return spec.releasing(graph->graph, borrow, bound);
        return spec.operation(graph->graph, bound);
    } catch (...) {
        // Converts the caught C++ exception into the matching Python exception, so returning
        // nullptr reports an error that is set.
        raise_from_current_exception();
        return nullptr;
    }
}

// The path for METH_NOARGS rows. None of those rows is static or sets releasing, so this path only
// checks self, borrows, and runs `operation` while holding the borrow to the end.
PyObject* call_without_arguments(const MethodSpec& spec, PyObject* self) noexcept {
    try {
        // Operations keep one signature, so an empty argument set built from the row's empty
        // parameters is passed.
        const BoundArguments none(spec.parameters);
        GraphObject* graph = as_graph(self);
        if (graph == nullptr) return nullptr;
        // The guard is released only by its destructor, after the result is built, so the whole
        // operation runs under the borrow.
        const BorrowGuard borrow(self, graph->borrow, spec.use);
        if (!borrow) return nullptr;
        return spec.operation(graph->graph, none);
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
    // Each Row makes a distinct function with the METH_FASTCALL | METH_KEYWORDS signature. The row
    // is fixed at compile time, so no lookup happens per call.
    return call_with_arguments(kMethods[Row], self, args, nargs, kwnames);
}

// The second parameter is the unused argument slot that METH_NOARGS functions receive; it is
// ignored.
template <std::size_t Row>
PyObject* no_arguments_entry(PyObject* self, PyObject*) {
    return call_without_arguments(kMethods[Row], self);
}

// kMethods is constexpr, so the `if constexpr` picks the shape per row at compile time, and only
// the matching entry template is made. Row 0, node_count, becomes METH_NOARGS with
// no_arguments_entry<0>.
template <std::size_t Row>
PyMethodDef definition_of() {
    constexpr const MethodSpec& spec = kMethods[Row];
    if constexpr (spec.form == CallForm::no_arguments) {
        return {spec.name, no_arguments_entry<Row>, METH_NOARGS, spec.doc};
    } else {
        // Row 4, load_from_json, becomes METH_FASTCALL | METH_KEYWORDS | METH_STATIC; instance
        // rows such as get_edge stop at the first two flags.
        int flags = METH_FASTCALL | METH_KEYWORDS;
        if (spec.form == CallForm::static_arguments) flags |= METH_STATIC;
        // The interpreter calls through the generic pointer with the
        // signature that the flags announce.
        auto entry =
            reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(arguments_entry<Row>));
        // The entry is stored as a PyCFunction though its real type takes four arguments. The doc
        // string carries the text signature and docstring joined by CORTEXA_DOC.
        return {spec.name, entry, flags, spec.doc};
    }
}

// Expands one definition per table row and adds the all-null entry that marks the end of a method
// table. For N rows the array has N + 1 entries.
template <std::size_t... Rows>
std::array<PyMethodDef, sizeof...(Rows) + 1> build_definitions(std::index_sequence<Rows...>) {
    return {definition_of<Rows>()..., PyMethodDef{nullptr, nullptr, 0, nullptr}};
}

}  // namespace

// The definitions are built once, on the first call, as a function-local static. Every call
// returns the same storage, which stays valid for the life of the process.
PyMethodDef* method_definitions() {
    static auto definitions = build_definitions(std::make_index_sequence<kMethods.size()>());
    return definitions.data();
}

}  // namespace cortexa::binding
