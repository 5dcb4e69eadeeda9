#pragma once

#include <cstdint>

#include "analysis/graph.hpp"
#include "binding/arguments.hpp"
#include "binding/graph_object.hpp"
#include "binding/python.hpp"

namespace cortexa::binding {

// One method's work once its arguments are matched and the object is taken:
// read the arguments, run the operation, convert the result. `graph` is null
// for static methods.
using Operation = PyObject* (*)(Graph* graph, const BoundArguments& args);

// The same for a method that may give the object back before it ends.
using ReleasingOperation = PyObject* (*)(Graph* graph, BorrowGuard& borrow,
                                         const BoundArguments& args);

enum class CallForm { no_arguments, arguments, static_arguments };

struct MethodSpec {
    const char* name;
    CallForm form;
    Use use;
    const char* doc;  // text signature, "\n--\n\n", then the docstring
    Parameters parameters;
    Operation operation;
    ReleasingOperation releasing = nullptr;  // used instead of `operation` when set
};

// The defaults of add_association's optional parameters, as its text
// signature in the table shows them. (_upsert_edge shares the reading of
// its arguments, but requires them all.)
namespace upsert_defaults {
inline constexpr std::uint64_t current_time = 0;
inline constexpr float salience = 0.5f;
inline constexpr bool is_landmark = false;
}  // namespace upsert_defaults

// The type's method table, terminated as the interpreter expects.
PyMethodDef* method_definitions();

}  // namespace cortexa::binding
