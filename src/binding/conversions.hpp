#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "binding/owned_ref.hpp"
#include "binding/python.hpp"

namespace cortexa::binding {

// A list-of-strings argument. The views point into the item objects, which
// it keeps alive for as long as it lives.
struct StringList {
    std::vector<OwnedRef> owners;
    std::vector<std::string_view> items;
};

// Each conversion reads one argument of one parameter kind. On failure it
// returns false with a Python exception set; a plain TypeError is then
// re-raised as "argument '<parameter>': <message>" with the original as its
// cause, and every other exception passes through unchanged.
//
// A converted string_view points into the str object's own UTF-8 buffer, which
// lives as long as the argument.
bool convert_string(PyObject* value, const char* parameter, std::string_view& out);
bool convert_f32(PyObject* value, const char* parameter, float& out);
bool convert_u64(PyObject* value, const char* parameter, std::uint64_t& out);
bool convert_bool(PyObject* value, const char* parameter, bool& out);
bool convert_string_list(PyObject* value, const char* parameter, StringList& out);

// Result conversions: each returns a new reference or nullptr with an error.
inline PyObject* to_python(float value) { return PyFloat_FromDouble(static_cast<double>(value)); }
inline PyObject* to_python(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
PyObject* to_python(std::string_view text);

}  // namespace cortexa::binding
