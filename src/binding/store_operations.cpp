// Operations over the edge store: counts, upserts, strengthening, feedback
// and decay.
#include "binding/operations.hpp"
#include "store/decay.hpp"
#include "store/feedback.hpp"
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
    return UpsertValues{{}, 0.0f, kDefaultTime, kDefaultSalience, kDefaultLandmark};
}

}  // namespace

PyObject* node_count(AdjacencyStore* adj, const BoundArguments&) {
    return to_python(static_cast<std::uint64_t>(adj->node_count()));
}

PyObject* edge_count(AdjacencyStore* adj, const BoundArguments&) {
    return to_python(static_cast<std::uint64_t>(adj->entry_count()));
}

PyObject* add_association(AdjacencyStore* adj, const BoundArguments& args) {
    std::string_view a, b;
    UpsertValues values = defaults();
    if (!read_upsert(args, a, b, values)) return nullptr;
    cortexa::add_association(*adj, a, b, values);
    Py_RETURN_NONE;
}

PyObject* upsert_edge(AdjacencyStore* adj, const BoundArguments& args) {
    std::string_view from, to;
    UpsertValues values = defaults();
    if (!read_upsert(args, from, to, values)) return nullptr;
    directed_upsert(*adj, from, to, values);
    Py_RETURN_NONE;
}

PyObject* decay_and_prune(AdjacencyStore* adj, const BoundArguments& args) {
    float decay_rate = 0.0f;
    if (!args.read(0, decay_rate)) return nullptr;
    return to_python(cortexa::decay_and_prune(*adj, decay_rate));
}

PyObject* record_feedback(AdjacencyStore* adj, const BoundArguments& args) {
    std::string_view a, b;
    bool was_useful = false;
    std::uint64_t current_time = 0;
    if (!(args.read(0, a) && args.read(1, b) && args.read(2, was_useful) &&
          args.read(3, current_time)))
        return nullptr;
    cortexa::record_feedback(*adj, a, b, was_useful, current_time);
    Py_RETURN_NONE;
}

PyObject* promote_and_strengthen(AdjacencyStore* adj, const BoundArguments& args) {
    std::string_view from, to;
    if (!(args.read(0, from) && args.read(1, to))) return nullptr;
    cortexa::promote_and_strengthen(*adj, from, to);
    Py_RETURN_NONE;
}

PyObject* strengthen_edge(AdjacencyStore* adj, const BoundArguments& args) {
    std::string_view from, to;
    std::uint64_t current_time = 0;
    if (!(args.read(0, from) && args.read(1, to) && args.read(2, current_time))) return nullptr;
    cortexa::strengthen_edge(*adj, from, to, current_time);
    Py_RETURN_NONE;
}

}  // namespace cortexa::binding::operations
