// Operations that read part of the graph: one entry, one concept's entries.
#include <optional>

#include "analysis/graph_export.hpp"
#include "binding/operations.hpp"
#include "persistence/edge_fields.hpp"
#include "store/entry_reading.hpp"

namespace cortexa::binding::operations {
namespace {

// Where each argument stands, in the order of the method table's parameter
// names.
namespace pair_argument {
// a is position 0 and b is position 1 in the bound arguments.
enum : std::size_t { a, b };
}
namespace neighbours_argument {
// name is position 0; project_id, at position 1, may be absent.
enum : std::size_t { name, project_id };
}

// The members of an edge in the order the document prints them (by name), so
// that a dict of them reads like the document's own edge object.
constexpr EdgeField kDocumentOrder[] = {
    EdgeField::created_at,      EdgeField::decay_resistance,
    EdgeField::is_landmark,     EdgeField::last_strengthened,
    EdgeField::latency_tier,    EdgeField::project_id,
    EdgeField::retrieval_count, EdgeField::salience,
    EdgeField::useful_count,    EdgeField::weight,
};

// Returns a new reference for one member, or null with an exception set; the narrow counters are
// widened to uint64 for to_python, and project_id comes from entry.project rather than from the
// edge's fields.
PyObject* field_to_python(const EntryReading& entry, EdgeField field) {
    const MemoryEdge& fields = entry.fields;
    switch (field) {
        case EdgeField::weight: return to_python(fields.weight);
        case EdgeField::latency_tier: return to_python(std::uint64_t{fields.latency_tier});
        case EdgeField::decay_resistance: return to_python(fields.decay_resistance);
        case EdgeField::project_id: return to_python(entry.project);
        case EdgeField::last_strengthened: return to_python(fields.last_strengthened);
        case EdgeField::created_at: return to_python(fields.created_at);
        case EdgeField::is_landmark: return PyBool_FromLong(fields.is_landmark ? 1 : 0);
        case EdgeField::salience: return to_python(fields.salience);
        case EdgeField::retrieval_count: return to_python(std::uint64_t{fields.retrieval_count});
        case EdgeField::useful_count: return to_python(std::uint64_t{fields.useful_count});
        case EdgeField::unknown: break;
    }
    // Reached for EdgeField::unknown or any value no case covers, so a caller always gets either
    // an object or a set exception.
    PyErr_SetString(PyExc_SystemError, "an edge field without a value");
    return nullptr;
}

// Python dicts keep insertion order, so the keys come out in kDocumentOrder; on any failure the
// partial dict is released by OwnedRef and the exception stays set.
PyObject* entry_to_python(const EntryReading& entry) {
    OwnedRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const EdgeField field : kDocumentOrder) {
        OwnedRef value(field_to_python(entry, field));
        if (!value) return nullptr;
        const std::string_view name = edge_field_name(field);
        OwnedRef key(to_python(name));
        // PyDict_SetItem takes its own references, so key and value are still dropped by their
        // OwnedRefs after a successful insert.
        if (!key || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
}

}  // namespace

// Returns None when read_entry finds no entry from `a` to `b`, otherwise a dict of that entry's
// ten members.
PyObject* get_edge(Graph* graph, const BoundArguments& args) {
    std::string_view from, to;
    if (!(args.read(pair_argument::a, from) && args.read(pair_argument::b, to))) return nullptr;
    const std::optional<EntryReading> entry = read_entry(graph->store(), from, to);
    if (!entry) Py_RETURN_NONE;
    return entry_to_python(*entry);
}

PyObject* neighbours(Graph* graph, const BoundArguments& args) {
    std::string_view name;
    if (!args.read(neighbours_argument::name, name)) return nullptr;
    // None, given or left out, asks for every entry.
    std::optional<std::string_view> project;
    // Null when project_id was left out; None is treated the same way, so both mean no project
    // filter.
    PyObject* const given_project = args[neighbours_argument::project_id];
    if (given_project != nullptr && given_project != Py_None) {
        std::string_view given;
        if (!args.read(neighbours_argument::project_id, given)) return nullptr;
        project = given;
    }
    // With project empty, every neighbour's weight is taken; with a project, only that project's
    // entries count.
    const auto weights = neighbour_weights(graph->store(), name, project);
    OwnedRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [neighbour, weight] : weights) {
        OwnedRef key(to_python(neighbour));
        // The value is made only when the key was made, so the one null check below covers both.
        OwnedRef value(key ? to_python(weight) : nullptr);
        if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
}

}  // namespace cortexa::binding::operations
