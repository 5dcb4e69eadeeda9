// The exceptions the binding raises and how a C++ exception becomes one.
#pragma once

#include <string>
#include <string_view>

#include "binding/owned_ref.hpp"
#include "binding/python.hpp"

namespace cortexa::binding {

// Raises `type` with a message built like PyUnicode_FromFormat. Always
// returns nullptr, so callers can `return raise_format(...)`.
PyObject* raise_format(PyObject* type, const char* format, ...);

// The qualified name of obj's type as a new str, or the fallback text when
// the interpreter cannot tell it. Never fails short of memory.
PyObject* type_qualname(PyObject* obj);

// Raises PanicException, the exception for an unexpected internal fault. It
// derives from BaseException so that `except Exception` does not swallow it.
void raise_panic(std::string_view message);

// Raises the OSError subclass that matches errno `error_number`, with the
// message "<text> (os error <n>)" as its only argument and `errno` set.
void raise_os_error(int error_number);

// Raises plain OSError "<prefix><text> (os error <n>)" with `errno` set: a
// system error met once the file was open.
void raise_os_error(std::string_view prefix, int error_number);

// Raises plain OSError with `message` (document and file-content faults).
void raise_os_message(std::string_view message);

// Raises `type(message)` with `cause` as its __cause__, which it takes over;
// when making that exception fails, the failure is raised instead. Always
// returns false, so callers can `return raise_with_cause(...)`.
bool raise_with_cause(PyObject* type, PyObject* message, OwnedRef cause);

// Converts the C++ exception being handled into a Python exception. Only
// for use inside a catch block.
void raise_from_current_exception() noexcept;

}  // namespace cortexa::binding
