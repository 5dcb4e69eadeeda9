// Operations over the edge store: counts, upserts, strengthening, feedback
// and decay.
#include <cassert>

#include "binding/operations.hpp"
#include "store/decay.hpp"
#include "store/feedback.hpp"
#include "store/memory_rules.hpp"
#include "store/strengthen.hpp"
#include "store/upsert.hpp"

namespace cortexa::binding::operations {
namespace {

// Where each argument stands, in the order of the method table's parameter
// names. add_association and _upsert_edge share their parameters' kinds and
// order; promote_and_strengthen takes the first two of strengthen_edge's.
namespace upsert_argument {
// from is position 0 through is_landmark at position 6; add_association and _upsert_edge both read
// them in this order.
enum : std::size_t { from, to, project, weight, current_time, salience, is_landmark };
}
namespace feedback_argument {
enum : std::size_t { concept_a, concept_b, was_useful, current_time };
}
namespace entry_argument {
enum : std::size_t { from, to, current_time };
}
namespace decay_argument {
enum : std::size_t { decay_rate };
}

// Reads the seven arguments in order and stops at the first failure, which leaves its exception
// set; fields of values that read leaves untouched keep what the caller put there first.
bool read_upsert(const BoundArguments& args, std::string_view& from, std::string_view& to,
                 UpsertValues& values) {
    namespace at = upsert_argument;
    return args.read(at::from, from) && args.read(at::to, to) &&
           args.read(at::project, values.project) && args.read(at::weight, values.weight) &&
           args.read(at::current_time, values.current_time) &&
           args.read(at::salience, values.salience) &&
           args.read(at::is_landmark, values.is_landmark);
}

// What add_association's optional arguments are when left out.
UpsertValues defaults() {
    // An empty project and weight 0.0f, with time, salience and landmark from the store's memory
    // rules.
    return UpsertValues{{}, 0.0f, kDefaultTime, kDefaultSalience, kDefaultLandmark};
}

}  // namespace

// Takes no arguments; the count is widened to uint64 for to_python.
PyObject* node_count(Graph* graph, const BoundArguments&) {
    return to_python(static_cast<std::uint64_t>(graph->store().node_count()));
}

PyObject* edge_count(Graph* graph, const BoundArguments&) {
    return to_python(static_cast<std::uint64_t>(graph->store().entry_count()));
}

// Shares its argument reading with upsert_edge; the only difference is that this one calls
// cortexa::add_association instead of directed_upsert.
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

// Returns how many entries the pass removed. count_faded is asked first so that a failure to build
// the Python int returns before anything is pruned.
PyObject* decay_and_prune(Graph* graph, const BoundArguments& args) {
    float decay_rate = 0.0f;
    if (!args.read(decay_argument::decay_rate, decay_rate)) return nullptr;
    // The count exists before the pass, so that a failure to make it leaves
    // the graph as it was.
    const std::uint64_t planned = count_faded(graph->store(), decay_rate);
    OwnedRef count(to_python(planned));
    if (!count) return nullptr;
    [[maybe_unused]] const std::uint64_t removed =
        cortexa::decay_and_prune(graph->store(), decay_rate);
    // The assert holds only in debug builds and checks that the pass removed exactly what
    // count_faded predicted; without it, removed goes unused, hence the [[maybe_unused]].
    assert(removed == planned);
    return count.release();
}

// All four arguments are read in order, and the first one that fails stops the call with its
// exception set.
PyObject* record_feedback(Graph* graph, const BoundArguments& args) {
    std::string_view a, b;
    bool was_useful = false;
    std::uint64_t current_time = 0;
    if (!(args.read(feedback_argument::concept_a, a) &&
          args.read(feedback_argument::concept_b, b) &&
          args.read(feedback_argument::was_useful, was_useful) &&
          args.read(feedback_argument::current_time, current_time)))
        return nullptr;
    cortexa::record_feedback(graph->store(), a, b, was_useful, current_time);
    Py_RETURN_NONE;
}

// Reads only positions 0 and 1 of strengthen_edge's layout; no current_time is read or passed.
PyObject* promote_and_strengthen(Graph* graph, const BoundArguments& args) {
    std::string_view from, to;
    if (!(args.read(entry_argument::from, from) && args.read(entry_argument::to, to)))
        return nullptr;
    cortexa::promote_and_strengthen(graph->store(), from, to);
    Py_RETURN_NONE;
}

// The same from and to as promote_and_strengthen, plus current_time at position 2 for the store to
// record.
PyObject* strengthen_edge(Graph* graph, const BoundArguments& args) {
    std::string_view from, to;
    std::uint64_t current_time = 0;
    if (!(args.read(entry_argument::from, from) && args.read(entry_argument::to, to) &&
          args.read(entry_argument::current_time, current_time)))
        return nullptr;
    cortexa::strengthen_edge(graph->store(), from, to, current_time);
    Py_RETURN_NONE;
}

}  // namespace cortexa::binding::operations
