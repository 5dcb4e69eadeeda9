// The methods of LeanMemoryGraph as the interpreter sees them: name, call
// form, docstring, parameters and the operation each one runs.
#pragma once

#include "binding/operations.hpp"

namespace cortexa::binding {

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
