// The Python protocols of LeanMemoryGraph beyond its methods: `in` and repr.
#pragma once

#include "binding/python.hpp"

namespace cortexa::binding {

// `name in graph`: whether a str names a concept (a key with its own
// neighbour map). Anything else, like a name that cannot be UTF-8, names
// none, as a dict answers for a key it cannot hold.
int graph_contains(PyObject* self, PyObject* name) noexcept;

// "<LeanMemoryGraph: 5 concepts, 6 entries>".
PyObject* graph_repr(PyObject* self) noexcept;

}  // namespace cortexa::binding
