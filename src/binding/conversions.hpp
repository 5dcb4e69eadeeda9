// The conversions of arguments (str, float, int, bool, lists of str) and of results.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "binding/owned_ref.hpp"
#include "binding/python.hpp"
#include "store/float_math.hpp"

namespace cortexa::binding {

// A list-of-strings argument. The views point into the item objects, which
// it keeps alive for as long as it lives.
struct StringList {
    std::vector<OwnedRef> owners;
    std::vector<std::string_view> items;
};

// A file path argument: a str, or an os.PathLike whose __fspath__ gives one.
// The view points into `owner` (the str), which it keeps alive.
struct PathText {
    OwnedRef owner;
    std::string_view text;
};

// A document's text argument: a str (its UTF-8) or bytes (as they are). The
// view points into the argument, which the caller keeps alive.
struct DocumentText {
    std::string_view text;
};

// Each conversion reads one argument of one parameter kind. On failure it
// returns false with a Python exception set; a plain TypeError is then
// re-raised as "argument '<parameter>': <message>" with the original as its
// cause, and every other exception passes through unchanged.
//
// A converted string_view points into the str object's own UTF-8 buffer, which
// lives as long as the argument.
//
// The inline readers take the exact built-in types at once; anything else
// (subclasses, objects with __float__ or __index__, wrong types) goes the
// general way, which raises the errors described above.
bool convert_string_general(PyObject* value, const char* parameter, std::string_view& out);
bool convert_f32_general(PyObject* value, const char* parameter, float& out);
bool convert_u64_general(PyObject* value, const char* parameter, std::uint64_t& out);
bool convert_bool_general(PyObject* value, const char* parameter, bool& out);
bool convert_string_list(PyObject* value, const char* parameter, StringList& out);
// Anything that is neither str nor a PathLike giving str is refused with the
// string kind's message, naming the type of the object given.
bool convert_path(PyObject* value, const char* parameter, PathText& out);
bool convert_document_text(PyObject* value, const char* parameter, DocumentText& out);

// Names the parameter in the exception raised while reading it (see above).
// Always returns false.
bool argument_failed(const char* parameter);

inline bool convert_string(PyObject* value, const char* parameter, std::string_view& out) {
    if (!PyUnicode_CheckExact(value)) return convert_string_general(value, parameter, out);
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(value, &size);
    if (bytes == nullptr) return argument_failed(parameter);  // a lone surrogate
    out = std::string_view(bytes, static_cast<std::size_t>(size));
    return true;
}

inline bool convert_f32(PyObject* value, const char* parameter, float& out) {
    if (!PyFloat_CheckExact(value)) return convert_f32_general(value, parameter, out);
    out = narrow_to_f32(PyFloat_AsDouble(value));  // cannot fail on a float
    return true;
}

inline bool convert_u64(PyObject* value, const char* parameter, std::uint64_t& out) {
    if (!PyLong_CheckExact(value)) return convert_u64_general(value, parameter, out);
    const unsigned long long wide = PyLong_AsUnsignedLongLong(value);
    if (wide == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        return argument_failed(parameter);  // negative, or too large
    out = wide;
    return true;
}

inline bool convert_bool(PyObject* value, const char* parameter, bool& out) {
    if (value != Py_True && value != Py_False) return convert_bool_general(value, parameter, out);
    out = value == Py_True;
    return true;
}

// Result conversions: each returns a new reference or nullptr with an error.
inline PyObject* to_python(float value) { return PyFloat_FromDouble(static_cast<double>(value)); }
inline PyObject* to_python(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
PyObject* to_python(std::string_view text);

}  // namespace cortexa::binding
