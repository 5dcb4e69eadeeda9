// A method's parameters and a call's arguments bound to them, read by position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "binding/conversions.hpp"
#include "binding/python.hpp"

namespace cortexa::binding {

inline constexpr std::size_t kMaxParameters = 8;

// The parameters of one callable: all may be given by position or keyword,
// and the first `required` of them must be given.
struct Parameters {
    const char* full_name;  // as messages name it, e.g. "LeanMemoryGraph.add_association()"
    std::span<const char* const> names;
    std::size_t required;
};

// Arguments matched to parameters, borrowed from the caller. An entry is
// nullptr when its optional parameter was not given.
//
// The readers convert one argument (named in errors by its parameter) and
// leave `out` as it is when the argument was not given, so callers set a
// parameter's default before reading it.
class BoundArguments {
public:
    explicit BoundArguments(const Parameters& parameters) noexcept : parameters_(parameters) {}

    PyObject* operator[](std::size_t position) const noexcept { return values_[position]; }
    PyObject*& slot(std::size_t position) noexcept { return values_[position]; }

    bool read(std::size_t position, std::string_view& out) const {
        return values_[position] == nullptr ||
               convert_string(values_[position], name(position), out);
    }
    bool read(std::size_t position, float& out) const {
        return values_[position] == nullptr || convert_f32(values_[position], name(position), out);
    }
    bool read(std::size_t position, std::uint64_t& out) const {
        return values_[position] == nullptr || convert_u64(values_[position], name(position), out);
    }
    bool read(std::size_t position, bool& out) const {
        return values_[position] == nullptr || convert_bool(values_[position], name(position), out);
    }
    bool read(std::size_t position, PathText& out) const {
        return values_[position] == nullptr || convert_path(values_[position], name(position), out);
    }
    bool read(std::size_t position, DocumentText& out) const {
        return values_[position] == nullptr ||
               convert_document_text(values_[position], name(position), out);
    }
    bool read(std::size_t position, StringList& out) const {
        return values_[position] == nullptr ||
               convert_string_list(values_[position], name(position), out);
    }

private:
    const char* name(std::size_t position) const noexcept { return parameters_.names[position]; }

    const Parameters& parameters_;
    std::array<PyObject*, kMaxParameters> values_{};
};

// Matching for the vectorcall convention: `nargs` positional values, then one
// value per name in `kwnames` (which may be nullptr).
bool match_vectorcall_general(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames, BoundArguments& out);

inline bool match_vectorcall(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames, BoundArguments& out) {
    // Most calls pass every argument they give by position and none missing:
    // nothing to look up and nothing to report.
    if (kwnames == nullptr && nargs >= static_cast<Py_ssize_t>(parameters.required) &&
        nargs <= static_cast<Py_ssize_t>(parameters.names.size())) {
        for (Py_ssize_t i = 0; i < nargs; ++i) out.slot(static_cast<std::size_t>(i)) = args[i];
        return true;
    }
    return match_vectorcall_general(parameters, args, nargs, kwnames, out);
}

// Matching for a positional tuple and a keyword dict (which may be nullptr).
bool match_tuple_and_dict(const Parameters& parameters, PyObject* args, PyObject* kwargs,
                          BoundArguments& out);

}  // namespace cortexa::binding
