// The one include of Python.h, under the limited API the build sets.
#pragma once

// The one way the binding includes Python: sizes as Py_ssize_t, and the
// limited API level set by the build (Py_LIMITED_API) so that nothing outside
// the stable ABI can slip in. A free-threaded interpreter (Py_GIL_DISABLED)
// has no stable ABI to build against before 3.15; for it alone the build
// uses the full API.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if !defined(Py_LIMITED_API) && !defined(Py_GIL_DISABLED)
#error "cortexa's binding must be built against the limited API"
#endif
