// Operations that forget on request: an association, a concept, a project.
#include "binding/operations.hpp"
#include "store/removal.hpp"

namespace cortexa::binding::operations {
namespace {

// Where each argument stands, in the order of the method table's parameter
// names.
namespace pair_argument {
enum : std::size_t { a, b };
}
namespace name_argument {
enum : std::size_t { name };
}
namespace project_argument {
enum : std::size_t { project_id };
}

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
    if (!(args.read(pair_argument::a, a) && args.read(pair_argument::b, b))) return nullptr;
    return remove_planned(graph, plan_association_removal(graph->store(), a, b));
}

PyObject* remove_concept(Graph* graph, const BoundArguments& args) {
    std::string_view name;
    if (!args.read(name_argument::name, name)) return nullptr;
    return remove_planned(graph, plan_concept_removal(graph->store(), name));
}

PyObject* remove_project(Graph* graph, const BoundArguments& args) {
    std::string_view project;
    if (!args.read(project_argument::project_id, project)) return nullptr;
    return remove_planned(graph, plan_project_removal(graph->store(), project));
}

}  // namespace cortexa::binding::operations
