// The module's one exported function and what it publishes.
#include <atomic>
#include <cstdint>

#include "binding/graph_object.hpp"
#include "binding/owned_ref.hpp"
#include "binding/python.hpp"

namespace cortexa::binding {
namespace {

// The interpreter that first imported the module. The type and its
// instances belong to that interpreter, so no other may import it.
std::atomic<std::int64_t> owner_interpreter{-1};

PyObject* module_object = nullptr;  // one per process, kept for re-imports

// Keeps two threads that import at once from both creating the module: the
// interpreter lock does that where there is one. The mutex lets the waiting
// thread detach from the interpreter, so it cannot hold up a collection that
// the creating thread starts.
class ImportLock {
public:
#ifdef Py_GIL_DISABLED
    ImportLock() noexcept { PyMutex_Lock(&mutex); }
    ~ImportLock() { PyMutex_Unlock(&mutex); }
#else
    // Written out rather than defaulted: a guard with a trivial constructor
    // reads to the compiler as an unused variable.
    ImportLock() noexcept {}
#endif
    ImportLock(const ImportLock&) = delete;
    ImportLock& operator=(const ImportLock&) = delete;

private:
#ifdef Py_GIL_DISABLED
    static inline PyMutex mutex{};
#endif
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "cortexa",
    "",
    // No per-module state. A size of 0 (not -1) makes a re-import call the
    // initialisation again, which then hands back the same module object.
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool claim_interpreter() {
    const std::int64_t current = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (current == -1) return false;
    std::int64_t expected = -1;
    if (owner_interpreter.compare_exchange_strong(expected, current) || expected == current)
        return true;
    PyErr_SetString(PyExc_ImportError,
                    "cortexa does not support sub-interpreters: it is already loaded in another "
                    "interpreter of this process");
    return false;
}

bool publish_all(PyObject* module) {
    PyObject* namespace_dict = PyModule_GetDict(module);  // borrowed
    if (namespace_dict == nullptr) return false;
    PyObject* all = PyDict_GetItemString(namespace_dict, "__all__");  // borrowed
    OwnedRef created;
    if (all == nullptr) {
        created = OwnedRef(PyList_New(0));
        if (!created || PyDict_SetItemString(namespace_dict, "__all__", created.get()) < 0)
            return false;
        all = created.get();
    }
    OwnedRef name(PyUnicode_FromString("LeanMemoryGraph"));
    return name && PyList_Append(all, name.get()) == 0;
}

PyObject* create_module() {
    OwnedRef module(PyModule_Create(&module_definition));
    if (!module) return nullptr;
#ifdef Py_GIL_DISABLED
    // Every call keeps other threads away from its graph by the borrow rule,
    // and the module keeps no other state that calls change.
    if (PyUnstable_Module_SetGIL(module.get(), Py_MOD_GIL_NOT_USED) < 0) return nullptr;
#endif
    PyTypeObject* type = graph_type();
    if (type == nullptr || !publish_all(module.get()) ||
        PyModule_AddObjectRef(module.get(), "LeanMemoryGraph", reinterpret_cast<PyObject*>(type)) <
            0 ||
        PyModule_AddStringConstant(module.get(), "__version__", CORTEXA_VERSION) < 0)
        return nullptr;
    module_object = Py_NewRef(module.get());
    return module.release();
}

}  // namespace
}  // namespace cortexa::binding

extern "C" PyMODINIT_FUNC PyInit_cortexa() {
    using namespace cortexa::binding;
    const ImportLock lock;
    if (!claim_interpreter()) return nullptr;
    if (module_object != nullptr) return Py_NewRef(module_object);
    return create_module();
}
