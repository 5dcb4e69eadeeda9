#pragma once

#include "binding/arguments.hpp"
#include "binding/graph_object.hpp"
#include "binding/python.hpp"

namespace cortexa::binding {

// One method's work once its arguments are matched and the object is taken:
// read the arguments, run the operation, convert the result. `adj` is null
// for static methods.
using Operation = PyObject* (*)(AdjacencyStore* adj, const BoundArguments& args);

// The same for a method that may give the object back before it ends.
using ReleasingOperation = PyObject* (*)(AdjacencyStore* adj, BorrowGuard& borrow,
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

// The type's method table, terminated as the interpreter expects.
PyMethodDef* method_definitions();

}  // namespace cortexa::binding
