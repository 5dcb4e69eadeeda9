// Queries over the store, and spreading activation, which reinforces what it
// traverses.
#include <span>
#include <string_view>

#include "analysis/cluster_measures.hpp"
#include "analysis/clusters.hpp"
#include "analysis/graph_export.hpp"
#include "analysis/insight.hpp"
#include "analysis/spread_activation.hpp"
#include "binding/operations.hpp"

namespace cortexa::binding::operations {
namespace {

// Where each argument stands, in the order of the method table's parameter
// names.
namespace project_argument {
enum : std::size_t { project_id };
}
namespace spread_argument {
enum : std::size_t { starting_nodes, current_project, current_time };
}
namespace clusters_argument {
enum : std::size_t { project_id, min_weight };
}
namespace cluster_for_node_argument {
enum : std::size_t { node, project_id };
}
namespace cluster_label_argument {
enum : std::size_t { cluster };
}
// get_cluster_density's nodes and get_concepts_for_insight's concepts.
namespace group_argument {
enum : std::size_t { concepts, project_id };
}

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

// How many names ahead a conversion asks for the bytes of a name: names lie
// scattered over the store, and a large result would wait on each in turn.
constexpr std::size_t kNameLookahead = 8;

// {name: value} from (name, value) records, in their order.
template <class Record, class Value>
PyObject* name_values_to_python(std::span<const Record> records, Value Record::*value) {
    OwnedRef dict(PyDict_New());
    if (!dict) return nullptr;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i + kNameLookahead < records.size())
            __builtin_prefetch(records[i + kNameLookahead].name.data());
        const Record& record = records[i];
        OwnedRef key(to_python(record.name));
        OwnedRef number(key ? to_python(record.*value) : nullptr);
        if (!number || PyDict_SetItem(dict.get(), key.get(), number.get()) < 0) return nullptr;
    }
    return dict.release();
}

// {name: energy}: the activated concepts of the store, then the starting
// names that it does not hold.
PyObject* activation_to_python(const AdjacencyStore& adj, const ActivationPlan& plan) {
    OwnedRef dict(PyDict_New());
    if (!dict) return nullptr;
    const auto add = [&](std::string_view name, float energy) {
        OwnedRef key(to_python(name));
        OwnedRef value(key ? to_python(energy) : nullptr);
        return value && PyDict_SetItem(dict.get(), key.get(), value.get()) == 0;
    };
    const std::span<const WalkMemory::Activated> activated = plan.activated;
    for (std::size_t i = 0; i < activated.size(); ++i) {
        // A name's record says where its text is: asked for twice as far
        // ahead, it is there when the text is asked for.
        if (i + 2 * kNameLookahead < activated.size())
            __builtin_prefetch(adj.name_record_address(activated[i + 2 * kNameLookahead].id));
        if (i + kNameLookahead < activated.size())
            __builtin_prefetch(adj.name(activated[i + kNameLookahead].id).data());
        if (!add(adj.name(activated[i].id), activated[i].energy)) return nullptr;
    }
    for (const std::string_view name : plan.outside)
        if (!add(name, kSpreadStartingEnergy)) return nullptr;
    return dict.release();
}

bool read_group(const BoundArguments& args, StringList& concepts, std::string_view& project) {
    return args.read(group_argument::concepts, concepts) &&
           args.read(group_argument::project_id, project);
}

PyObject* names_to_python(std::span<const std::string_view> names) {
    OwnedRef list(PyList_New(static_cast<Py_ssize_t>(names.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i + kNameLookahead < names.size()) __builtin_prefetch(names[i + kNameLookahead].data());
        // PyList_SetItem takes over the reference, also when it fails.
        PyObject* name = to_python(names[i]);
        if (name == nullptr || PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), name) < 0)
            return nullptr;
    }
    return list.release();
}

}  // namespace

PyObject* get_graph_data(Graph* graph, const BoundArguments&) {
    return weights_to_python(export_weights(graph->store()));
}

PyObject* get_graph_data_for_project(Graph* graph, const BoundArguments& args) {
    std::string_view project;
    if (!args.read(project_argument::project_id, project)) return nullptr;
    return weights_to_python(export_weights_for_project(graph->store(), project));
}

PyObject* spread_activation(Graph* graph, const BoundArguments& args) {
    StringList starting;
    std::string_view project;
    std::uint64_t current_time = 0;
    namespace at = spread_argument;
    if (!args.read(at::starting_nodes, starting) || !args.read(at::current_project, project) ||
        !args.read(at::current_time, current_time))
        return nullptr;
    WalkMemory& memory = graph->walk_memory();
    const ActivationPlan plan =
        plan_activation(graph->store(), memory, starting.items, project, current_time);
    // The result exists before the store changes, so a failure while it is
    // built leaves the graph as it was.
    OwnedRef result(activation_to_python(graph->store(), plan));
    if (!result) return nullptr;
    apply_activation(memory);
    return result.release();
}

PyObject* detect_clusters(Graph* graph, const BoundArguments& args) {
    std::string_view project;
    float min_weight = 0.0f;
    if (!args.read(clusters_argument::project_id, project) ||
        !args.read(clusters_argument::min_weight, min_weight))
        return nullptr;
    const ClusterList clusters = cortexa::detect_clusters(graph->store(), project, min_weight);
    OwnedRef list(PyList_New(static_cast<Py_ssize_t>(clusters.size())));
    if (!list) return nullptr;
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        PyObject* cluster = names_to_python(clusters[k]);
        if (cluster == nullptr ||
            PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), cluster) < 0)
            return nullptr;
    }
    return list.release();
}

PyObject* get_cluster_for_node(Graph* graph, const BoundArguments& args) {
    std::string_view node, project;
    if (!args.read(cluster_for_node_argument::node, node) ||
        !args.read(cluster_for_node_argument::project_id, project))
        return nullptr;
    return names_to_python(cluster_for_node(graph->store(), node, project).members);
}

PyObject* cluster_label(Graph* graph, const BoundArguments& args) {
    StringList cluster;
    if (!args.read(cluster_label_argument::cluster, cluster)) return nullptr;
    return to_python(cortexa::cluster_label(graph->store(), cluster.items));
}

PyObject* get_cluster_density(Graph* graph, const BoundArguments& args) {
    StringList nodes;
    std::string_view project;
    if (!read_group(args, nodes, project)) return nullptr;
    return to_python(cluster_density(graph->store(), nodes.items, project));
}

PyObject* get_concepts_for_insight(Graph* graph, const BoundArguments& args) {
    StringList concepts;
    std::string_view project;
    if (!read_group(args, concepts, project)) return nullptr;
    const std::vector<NeighbourWeight> neighbours =
        concepts_for_insight(graph->store(), concepts.items, project);
    return name_values_to_python(std::span(neighbours), &NeighbourWeight::weight);
}

}  // namespace cortexa::binding::operations
