// Raising Python exceptions: formatted messages, OS errors, and C++ exceptions turned into them.
#include "binding/errors.hpp"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "binding/owned_ref.hpp"

namespace cortexa::binding {
namespace {

PyObject* panic_type() {
    // Created on first need and kept for the life of the process. Threads
    // that need it at once may each create one; the first stored is kept.
    // (A lock would make the others wait inside the interpreter, which
    // creating the type may need to stop.)
    static std::atomic<PyObject*> kept{nullptr};
    PyObject* type = kept.load(std::memory_order_acquire);
    if (type != nullptr) return type;
    PyObject* created = PyErr_NewExceptionWithDoc(
        "cortexa.PanicException",
        "An unexpected internal fault of cortexa. It derives from BaseException so that "
        "handlers for Exception do not hide it; the graph that raised it stays usable.",
        PyExc_BaseException, nullptr);
    if (created == nullptr) return nullptr;
    if (kept.compare_exchange_strong(type, created, std::memory_order_acq_rel)) return created;
    Py_DECREF(created);
    return type;
}

PyObject* os_error_type(int error_number) {
    switch (error_number) {
        case ENOENT: return PyExc_FileNotFoundError;
        case EACCES:
        case EPERM: return PyExc_PermissionError;
        case EEXIST: return PyExc_FileExistsError;
        case EAGAIN: return PyExc_BlockingIOError;
        case ETIMEDOUT: return PyExc_TimeoutError;
        case EINTR: return PyExc_InterruptedError;
        case EPIPE: return PyExc_BrokenPipeError;
        case ECONNREFUSED: return PyExc_ConnectionRefusedError;
        case ECONNRESET: return PyExc_ConnectionResetError;
        case ECONNABORTED: return PyExc_ConnectionAbortedError;
        default: return PyExc_OSError;
    }
}

// The text of errno `error_number`: "<strerror> (os error <n>)".
std::string os_error_text(int error_number) {
    return std::strerror(error_number) + std::string(" (os error ") + std::to_string(error_number) +
           ")";
}

void raise_text(PyObject* type, std::string_view text) {
    OwnedRef message(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (message) PyErr_SetObject(type, message.get());
}

// Raises `type` created with `text` as its only argument, then sets its
// errno attribute: callers can test the error's kind, while args and str()
// stay the message alone (OSError words itself from errno only when it was
// given to the constructor together with a text).
void raise_with_errno(PyObject* type, std::string_view text, int error_number) {
    OwnedRef message(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (!message) return;
    OwnedRef error(PyObject_CallFunctionObjArgs(type, message.get(), nullptr));
    if (!error) return;
    OwnedRef number(PyLong_FromLong(error_number));
    if (!number || PyObject_SetAttrString(error.get(), "errno", number.get()) < 0) return;
    PyErr_SetObject(type, error.get());
}

}  // namespace

PyObject* raise_format(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    OwnedRef message(PyUnicode_FromFormatV(format, args));
    va_end(args);
    if (message) PyErr_SetObject(type, message.get());
    return nullptr;
}

PyObject* type_qualname(PyObject* obj) {
    PyObject* name = PyType_GetQualName(Py_TYPE(obj));
    if (name != nullptr) return name;
    PyErr_Clear();
    return PyUnicode_FromString("<failed to extract type name>");
}

void raise_panic(std::string_view message) {
    PyObject* type = panic_type();
    if (type == nullptr) return;  // the creation error stays set
    raise_text(type, message);
}

void raise_os_error(int error_number) {
    raise_with_errno(os_error_type(error_number), os_error_text(error_number), error_number);
}

void raise_os_error(std::string_view prefix, int error_number) {
    raise_with_errno(PyExc_OSError, std::string(prefix) + os_error_text(error_number),
                     error_number);
}

void raise_os_message(std::string_view message) { raise_text(PyExc_OSError, message); }

bool raise_with_cause(PyObject* type, PyObject* message, OwnedRef cause) {
    OwnedRef raised(PyObject_Vectorcall(type, &message, 1, nullptr));
    if (!raised) return false;
    PyException_SetCause(raised.get(), cause.release());
    PyErr_SetRaisedException(raised.release());
    return false;
}

void raise_from_current_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& fault) {
        try {
            raise_panic(fault.what());
        } catch (...) {
            PyErr_NoMemory();
        }
    } catch (...) {
        try {
            raise_panic("unknown C++ exception");
        } catch (...) {
            PyErr_NoMemory();
        }
    }
}

}  // namespace cortexa::binding
