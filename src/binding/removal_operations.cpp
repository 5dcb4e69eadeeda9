// Operations that forget on request: an association, a concept, a project.
#include "binding/operations.hpp"
#include "store/removal.hpp"

namespace cortexa::binding::operations {
namespace {

// The count is made before anything is removed, so that a failure to make
// it leaves the graph as it was.
PyObject* remove_planned(Graph* graph, const RemovalPlan& plan) {
    OwnedRef count(to_python(plan.entry_count()));
    if (!count) return nullptr;
    apply_removal(graph->store(), plan);
    return count.release();
}

}  // namespace

PyObject* remove_association(Graph* graph, const BoundArguments& args) {
    std::string_view a, b;
    if (!(args.read(0, a) && args.read(1, b))) return nullptr;
    return remove_planned(graph, plan_association_removal(graph->store(), a, b));
}

PyObject* remove_concept(Graph* graph, const BoundArguments& args) {
    std::string_view name;
    if (!args.read(0, name)) return nullptr;
    return remove_planned(graph, plan_concept_removal(graph->store(), name));
}

PyObject* remove_project(Graph* graph, const BoundArguments& args) {
    std::string_view project;
    if (!args.read(0, project)) return nullptr;
    return remove_planned(graph, plan_project_removal(graph->store(), project));
}

}  // namespace cortexa::binding::operations
