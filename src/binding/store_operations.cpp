// Operations over the edge store: counts, upserts, strengthening, feedback
// and decay.
#include <cassert>

#include "binding/operations.hpp"
#include "store/decay.hpp"
#include "store/feedback.hpp"
#include "store/strengthen.hpp"
#include "store/upsert.hpp"

namespace cortexa::binding::operations {
namespace {

// add_association and _upsert_edge share their parameter kinds and order.
bool read_upsert(const BoundArguments& args, std::string_view& from, std::string_view& to,
                 UpsertValues& values) {
    return args.read(0, from) && args.read(1, to) && args.read(2, values.project) &&
           args.read(3, values.weight) && args.read(4, values.current_time) &&
           args.read(5, values.salience) && args.read(6, values.is_landmark);
}

UpsertValues defaults() {
    return UpsertValues{{}, 0.0f, upsert_defaults::current_time, upsert_defaults::salience,
                        upsert_defaults::is_landmark};
}

}  // namespace

PyObject* node_count(Graph* graph, const BoundArguments&) {
    return to_python(static_cast<std::uint64_t>(graph->store().node_count()));
}

PyObject* edge_count(Graph* graph, const BoundArguments&) {
    return to_python(static_cast<std::uint64_t>(graph->store().entry_count()));
}

PyObject* add_association(Graph* graph, const BoundArguments& args) {
    std::string_view a, b;
    UpsertValues values = defaults();
    if (!read_upsert(args, a, b, values)) return nullptr;
    cortexa::add_association(graph->store(), a, b, values);
    Py_RETURN_NONE;
}

PyObject* upsert_edge(Graph* graph, const BoundArguments& args) {
    std::string_view from, to;
    UpsertValues values = defaults();
    if (!read_upsert(args, from, to, values)) return nullptr;
    directed_upsert(graph->store(), from, to, values);
    Py_RETURN_NONE;
}

PyObject* decay_and_prune(Graph* graph, const BoundArguments& args) {
    float decay_rate = 0.0f;
    if (!args.read(0, decay_rate)) return nullptr;
    // The count exists before the pass, so that a failure to make it leaves
    // the graph as it was.
    const std::uint64_t planned = count_faded(graph->store(), decay_rate);
    OwnedRef count(to_python(planned));
    if (!count) return nullptr;
    [[maybe_unused]] const std::uint64_t removed =
        cortexa::decay_and_prune(graph->store(), decay_rate);
    assert(removed == planned);
    return count.release();
}

PyObject* record_feedback(Graph* graph, const BoundArguments& args) {
    std::string_view a, b;
    bool was_useful = false;
    std::uint64_t current_time = 0;
    if (!(args.read(0, a) && args.read(1, b) && args.read(2, was_useful) &&
          args.read(3, current_time)))
        return nullptr;
    cortexa::record_feedback(graph->store(), a, b, was_useful, current_time);
    Py_RETURN_NONE;
}

PyObject* promote_and_strengthen(Graph* graph, const BoundArguments& args) {
    std::string_view from, to;
    if (!(args.read(0, from) && args.read(1, to))) return nullptr;
    cortexa::promote_and_strengthen(graph->store(), from, to);
    Py_RETURN_NONE;
}

PyObject* strengthen_edge(Graph* graph, const BoundArguments& args) {
    std::string_view from, to;
    std::uint64_t current_time = 0;
    if (!(args.read(0, from) && args.read(1, to) && args.read(2, current_time))) return nullptr;
    cortexa::strengthen_edge(graph->store(), from, to, current_time);
    Py_RETURN_NONE;
}

}  // namespace cortexa::binding::operations
