// The one include of Python.h, under the limited API the build sets.
#pragma once

// The one way the binding includes Python: sizes as Py_ssize_t, and the
// limited API level set by the build (Py_LIMITED_API) so that nothing outside
// the stable ABI can slip in.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if !defined(Py_LIMITED_API)
#error "cortexa's binding must be built against the limited API"
#endif
