// Python objects to C++ values and back, and the TypeErrors a failed conversion raises.
#include "binding/conversions.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "binding/errors.hpp"
#include "store/float_math.hpp"

namespace cortexa::binding {

// Re-raises a plain TypeError (not a subclass) with the parameter's name in
// front, keeping the original as __cause__. Always returns false.
bool argument_failed(const char* parameter) {
    // Only an exact TypeError is reworded. A subclass, any other exception, or no exception at all
    // is put back as it was, so its type and traceback stay intact.
    PyObject* raised = PyErr_GetRaisedException();
    if (raised == nullptr || Py_TYPE(raised) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        PyErr_SetRaisedException(raised);
        return false;
    }
    // Owning the original here means each early return below drops it, and the error from str() or
    // formatting is left set in its place.
    OwnedRef original(raised);
    OwnedRef text(PyObject_Str(original.get()));
    if (!text) return false;
    // For example, for parameter "concept_a" the TypeError "'int' object cannot be converted to
    // 'PyString'" becomes "argument 'concept_a': 'int' object cannot be converted to 'PyString'".
    OwnedRef message(PyUnicode_FromFormat("argument '%s': %U", parameter, text.get()));
    if (!message) return false;
    return raise_with_cause(PyExc_TypeError, message.get(), std::move(original));
}

namespace {

// "'<type>' object cannot be converted to '<target>'" as a TypeError.
void raise_cannot_convert(PyObject* value, const char* target) {
    // type_qualname falls back to placeholder text, so name is null only when allocation failed,
    // and that error then stays set.
    OwnedRef name(type_qualname(value));
    if (name)
        raise_format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name.get(),
                     target);
}

// str subclasses are accepted here too. The view points into the object's own UTF-8 buffer and
// lives as long as the object.
bool read_string(PyObject* value, std::string_view& out) {
    if (!PyUnicode_Check(value)) {
        raise_cannot_convert(value, "PyString");
        return false;
    }
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(value, &size);
    if (bytes == nullptr) return false;  // a lone surrogate: UnicodeEncodeError
    out = std::string_view(bytes, static_cast<std::size_t>(size));
    return true;
}

// Any failure counts as "not equal", whether a null object, a non-str or an encoding error. The
// error is cleared, so probing a type's names leaves no exception behind.
bool text_equals(PyObject* text, const char* expected) {
    Py_ssize_t size = 0;
    const char* bytes =
        text != nullptr && PyUnicode_Check(text) ? PyUnicode_AsUTF8AndSize(text, &size) : nullptr;
    if (bytes == nullptr) {
        PyErr_Clear();
        return false;
    }
    return std::string_view(bytes, static_cast<std::size_t>(size)) == expected;
}

// numpy's boolean scalar (numpy.bool_, called numpy.bool from numpy 2 on),
// recognised by name so that numpy need not be imported.
bool is_numpy_bool(PyObject* value) {
    // A failed name or __module__ lookup gives null, which text_equals treats as no match. So a
    // type named bool from another module is not taken for numpy's.
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    OwnedRef name(PyType_GetName(Py_TYPE(value)));
    if (!text_equals(name.get(), "bool_") && !text_equals(name.get(), "bool")) return false;
    OwnedRef module(PyObject_GetAttrString(type, "__module__"));
    return text_equals(module.get(), "numpy");
}

bool read_numpy_bool(PyObject* value, bool& out) {
    auto* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
    // __bool__ is looked up on the type, as the interpreter's truth test does. A missing one
    // becomes a TypeError naming str(type); any other lookup error passes through unchanged.
    OwnedRef method(PyObject_GetAttrString(type, "__bool__"));
    if (!method) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        OwnedRef printed(PyObject_Str(type));
        if (printed)
            raise_format(PyExc_TypeError,
                         "object of type '%U' does not define a '__bool__' conversion",
                         printed.get());
        return false;
    }
    // The method is called unbound, with value as self. Its result must be exactly True or False;
    // anything else is refused as not convertible to 'PyBool'.
    OwnedRef result(PyObject_Vectorcall(method.get(), &value, 1, nullptr));
    if (!result) return false;
    if (result.get() == Py_True || result.get() == Py_False) {
        out = result.get() == Py_True;
        return true;
    }
    raise_cannot_convert(result.get(), "PyBool");
    return false;
}

}  // namespace

bool convert_string_general(PyObject* value, const char* parameter, std::string_view& out) {
    // argument_failed runs only when read_string failed, and it always returns false.
    return read_string(value, out) || argument_failed(parameter);
}

bool convert_f32_general(PyObject* value, const char* parameter, float& out) {
    // PyFloat_AsDouble also accepts objects with __float__ or __index__. Since -1.0 is a valid
    // result, only PyErr_Occurred tells a failure apart.
    const double wide = PyFloat_AsDouble(value);
    if (wide == -1.0 && PyErr_Occurred()) return argument_failed(parameter);
    out = narrow_to_f32(wide);
    return true;
}

bool convert_u64_general(PyObject* value, const char* parameter, std::uint64_t& out) {
    // Non-int objects go through __index__, so a float is refused with a TypeError. The converted
    // int is held in index while it is read.
    OwnedRef index;
    if (!PyLong_Check(value)) {
        index = OwnedRef(PyNumber_Index(value));
        if (!index) return argument_failed(parameter);
        value = index.get();
    }
    // A negative value, or one above 2**64-1, raises OverflowError. argument_failed passes that
    // through without the parameter prefix.
    const unsigned long long wide = PyLong_AsUnsignedLongLong(value);
    if (wide == static_cast<unsigned long long>(-1) && PyErr_Occurred())
        return argument_failed(parameter);
    out = wide;
    return true;
}

bool convert_bool_general(PyObject* value, const char* parameter, bool& out) {
    // Only the two singletons are accepted. Ints such as 1 or 0 fall through to the error below.
    if (value == Py_True || value == Py_False) {
        out = value == Py_True;
        return true;
    }
    if (is_numpy_bool(value)) return read_numpy_bool(value, out) || argument_failed(parameter);
    // Any other value, such as 1, gets "'int' object cannot be converted to 'PyBool'" and then the
    // parameter prefix.
    if (!PyErr_Occurred()) raise_cannot_convert(value, "PyBool");
    return argument_failed(parameter);
}

bool convert_string_list(PyObject* value, const char* parameter, StringList& out) {
    // A str is itself a sequence of str. It is refused here so that "abc" is not split into
    // characters.
    if (PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
        return argument_failed(parameter);
    }
    if (!PySequence_Check(value)) {
        raise_cannot_convert(value, "Sequence");
        return argument_failed(parameter);
    }
    // The length only sizes the reservation; a sequence that cannot report
    // one (or reports nonsense) is still read by iteration.
    const Py_ssize_t length = PySequence_Size(value);
    if (length < 0) {
        PyErr_Clear();
    } else {
        // The reservation is capped at 65536, so a huge reported length cannot force a huge
        // allocation; iteration still reads every item.
        const auto room = std::min<std::size_t>(static_cast<std::size_t>(length), 1u << 16);
        out.owners.reserve(room);
        out.items.reserve(room);
    }
    OwnedRef iterator(PyObject_GetIter(value));
    if (!iterator) return argument_failed(parameter);
    // Each item's reference moves into owners, keeping its view valid. A non-str item stops the
    // loop, and the items read so far stay in out.
    while (PyObject* raw_item = PyIter_Next(iterator.get())) {
        OwnedRef item(raw_item);
        std::string_view text;
        if (!read_string(item.get(), text)) return argument_failed(parameter);
        out.owners.push_back(std::move(item));
        out.items.push_back(text);
    }
    // PyIter_Next returns null both at the end and on an error. The pending exception is what
    // tells them apart.
    if (PyErr_Occurred()) return argument_failed(parameter);
    return true;
}

bool convert_path(PyObject* value, const char* parameter, PathText& out) {
    if (PyUnicode_Check(value)) {
        // Holding the str itself keeps out.text valid after the caller lets go of it.
        out.owner = OwnedRef(Py_NewRef(value));
        return convert_string_general(value, parameter, out.text);
    }
    // A PathLike is a type with __fspath__, as os.fspath looks it up.
    OwnedRef method(
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__fspath__"));
    if (!method) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return argument_failed(parameter);
        PyErr_Clear();
        raise_cannot_convert(value, "PyString");
        return argument_failed(parameter);
    }
    // PyOS_FSPath calls __fspath__ and refuses results that are neither str nor bytes.
    OwnedRef path(PyOS_FSPath(value));
    if (!path) return argument_failed(parameter);
    if (!PyUnicode_Check(path.get())) {  // bytes: refused as the object itself is
        raise_cannot_convert(value, "PyString");
        return argument_failed(parameter);
    }
    // __fspath__ may return a fresh str, so owner takes it over before the view is made into it.
    out.owner = std::move(path);
    return convert_string_general(out.owner.get(), parameter, out.text);
}

bool convert_document_text(PyObject* value, const char* parameter, DocumentText& out) {
    if (PyUnicode_Check(value)) return convert_string_general(value, parameter, out.text);
    // Bytes are taken as they are, with no UTF-8 check. The view points into the bytes object.
    if (PyBytes_Check(value)) {
        char* bytes = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(value, &bytes, &size) < 0) return argument_failed(parameter);
        out.text = std::string_view(bytes, static_cast<std::size_t>(size));
        return true;
    }
    // The quotes in the format wrap this text, giving "'int' object cannot be converted to
    // 'PyString' or 'PyBytes'".
    raise_cannot_convert(value, "PyString' or 'PyBytes");
    return argument_failed(parameter);
}

PyObject* to_python(std::string_view text) {
    // A null errors argument means strict decoding: invalid UTF-8 raises UnicodeDecodeError and
    // yields nullptr.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
}

}  // namespace cortexa::binding
