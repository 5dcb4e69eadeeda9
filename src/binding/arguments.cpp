// Matching a call's positional and keyword arguments to a method's parameters.
#include "binding/arguments.hpp"

#include <string>
#include <string_view>

#include "binding/errors.hpp"

namespace cortexa::binding {
namespace {

// Builds the same TypeError wording that Python uses and always returns false, so callers can
// return its result. Example: with 3 names, 1 required and 4 given, it reads "takes from 1 to 3
// positional arguments but 4 were given".
bool raise_too_many(const Parameters& parameters, Py_ssize_t given) {
    const char* verb = given == 1 ? "was" : "were";
    const auto count = static_cast<Py_ssize_t>(parameters.names.size());
    if (parameters.required == parameters.names.size()) {
        raise_format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given",
                     parameters.full_name, count, given, verb);
    } else {
        raise_format(
            PyExc_TypeError, "%s takes from %zd to %zd positional arguments but %zd %s given",
            parameters.full_name, static_cast<Py_ssize_t>(parameters.required), count, given, verb);
    }
    return false;
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
std::string quoted_list(const std::string* names, std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        // Two names are joined by " and ", while three or more take ", " and then ", and " before
        // the last. With count 3, i=1 adds ", " and i=2 adds ", and ".
        if (i > 0) list += count == 2 ? " and " : (i + 1 == count ? ", and " : ", ");
        list += '\'' + names[i] + '\'';
    }
    return list;
}

bool check_missing(const Parameters& parameters, const BoundArguments& out) {
    std::size_t count = 0;
    // This first pass only counts, so a complete call returns before any string is built.
    for (std::size_t i = 0; i < parameters.required; ++i) count += out[i] == nullptr;
    if (count == 0) return true;  // the path of every good call: no strings built
    // The array is sized by kMaxParameters, the same bound as BoundArguments' slots.
    std::string missing[kMaxParameters];
    count = 0;
    for (std::size_t i = 0; i < parameters.required; ++i)
        if (out[i] == nullptr) missing[count++] = parameters.names[i];
    const std::string list = quoted_list(missing, count);
    raise_format(PyExc_TypeError, "%s missing %zd required positional %s: %s", parameters.full_name,
                 static_cast<Py_ssize_t>(count), count == 1 ? "argument" : "arguments",
                 list.c_str());
    return false;
}

// The parameter that `keyword` names, or -1. Names compare exactly, as text.
Py_ssize_t parameter_named(const Parameters& parameters, PyObject* keyword) {
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(keyword, &size);
    if (bytes == nullptr) {
        PyErr_Clear();  // not encodable, so certainly no parameter's name
        return -1;
    }
    const std::string_view text(bytes, static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < parameters.names.size(); ++i)
        if (text == parameters.names[i]) return static_cast<Py_ssize_t>(i);
    return -1;
}

bool bind_keyword(const Parameters& parameters, PyObject* keyword, PyObject* value,
                  BoundArguments& out) {
    // The keyword is matched before its slot is touched, so an unknown name leaves `out`
    // unchanged.
    const Py_ssize_t position = parameter_named(parameters, keyword);
    if (position < 0) {
        raise_format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'",
                     parameters.full_name, keyword);
        return false;
    }
    PyObject*& slot = out.slot(static_cast<std::size_t>(position));
    // A slot that is already filled, by position or by an earlier keyword, is a duplicate. For
    // example, f(x, a=1) where `a` is the first parameter is reported here.
    if (slot != nullptr) {
        raise_format(PyExc_TypeError, "%s got multiple values for argument '%s'",
                     parameters.full_name, parameters.names[static_cast<std::size_t>(position)]);
        return false;
    }
    slot = value;
    return true;
}

bool bind_positional(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                     BoundArguments& out) {
    // This check runs before any slot is written, so every index used by the loop below lies
    // within `names`.
    if (nargs > static_cast<Py_ssize_t>(parameters.names.size()))
        return raise_too_many(parameters, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) out.slot(static_cast<std::size_t>(i)) = args[i];
    return true;
}

}  // namespace

bool match_vectorcall_general(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames, BoundArguments& out) {
    if (!bind_positional(parameters, args, nargs, out)) return false;
    // A null `kwnames` means there are no keywords. PyTuple_Size returns -1 with an error set when
    // it is given something other than a tuple.
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_Size(kwnames);
    if (keywords < 0) return false;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* keyword = PyTuple_GetItem(kwnames, k);
        // In the vectorcall layout the keyword values follow the positional ones, so the value for
        // the k-th name is args[nargs + k].
        if (keyword == nullptr || !bind_keyword(parameters, keyword, args[nargs + k], out))
            return false;
    }
    // Missing parameters are checked only after every keyword is bound, since a required parameter
    // may have been given by keyword.
    return check_missing(parameters, out);
}

bool match_tuple_and_dict(const Parameters& parameters, PyObject* args, PyObject* kwargs,
                          BoundArguments& out) {
    const Py_ssize_t nargs = PyTuple_Size(args);
    if (nargs < 0) return false;
    if (nargs > static_cast<Py_ssize_t>(parameters.names.size()))
        return raise_too_many(parameters, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i)
        out.slot(static_cast<std::size_t>(i)) = PyTuple_GetItem(args, i);
    if (kwargs != nullptr) {
        Py_ssize_t cursor = 0;
        PyObject* keyword = nullptr;
        PyObject* value = nullptr;
        // Keywords are bound in the dict's order, and the first unknown or duplicate name ends the
        // match with its error set.
        while (PyDict_Next(kwargs, &cursor, &keyword, &value))
            if (!bind_keyword(parameters, keyword, value, out)) return false;
    }
    return check_missing(parameters, out);
}

}  // namespace cortexa::binding
