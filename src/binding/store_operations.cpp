// Operations over the edge store: counts and upserts.
#include "binding/operations.hpp"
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

}  // namespace cortexa::binding::operations
