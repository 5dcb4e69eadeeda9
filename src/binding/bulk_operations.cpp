// add_associations: many rows of add_association's arguments in one call.
#include <vector>

#include "binding/errors.hpp"
#include "binding/operations.hpp"
#include "store/bulk_upsert.hpp"
#include "store/memory_rules.hpp"

namespace cortexa::binding::operations {
namespace {

// A row holds add_association's positional arguments, the first four of
// them at least; what it leaves out comes from the call's own arguments.
constexpr const char* kRowItems[] = {"concept_a",      "concept_b",    "project_id",
                                     "initial_weight", "current_time", "salience",
                                     "is_landmark"};
constexpr Py_ssize_t kRequiredItems = 4;
constexpr Py_ssize_t kMostItems = 7;

// Puts the row's index in front of the error that converting it raised: a
// TypeError, OverflowError or ValueError is raised again, of the same type,
// as "row <i>: <message>" (a TypeError then gets the "argument 'rows': "
// prefix of every argument), with the original as its cause; any other
// exception passes unchanged, with the row named in a note. Returns false.
bool row_failed(std::size_t index) {
    OwnedRef raised(PyErr_GetRaisedException());
    if (!raised) return false;
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(raised.get()));
    if (type != PyExc_TypeError && type != PyExc_OverflowError && type != PyExc_ValueError) {
        OwnedRef note(PyUnicode_FromFormat("in row %zu of 'rows'", index));
        OwnedRef added(note ? PyObject_CallMethod(raised.get(), "add_note", "O", note.get())
                            : nullptr);
        if (!added) return false;  // that failure's error replaces the original
        PyErr_SetRaisedException(raised.release());
        return false;
    }
    OwnedRef text(PyObject_Str(raised.get()));
    OwnedRef message(text ? (type == PyExc_TypeError
                                 ? PyUnicode_FromFormat("argument 'rows': row %zu: %U", index,
                                                        text.get())
                                 : PyUnicode_FromFormat("row %zu: %U", index, text.get()))
                          : nullptr);
    if (!message) return false;
    PyObject* message_ptr = message.get();
    OwnedRef renamed(PyObject_Vectorcall(type, &message_ptr, 1, nullptr));
    if (!renamed) return false;
    PyException_SetCause(renamed.get(), raised.release());
    PyErr_SetRaisedException(renamed.release());
    return false;
}

bool row_shape_failed(std::size_t index, PyObject* row, Py_ssize_t size) {
    if (size < 0) {
        OwnedRef name(type_qualname(row));
        if (name)
            PyErr_Format(PyExc_TypeError,
                         "argument 'rows': row %zu: expected a tuple or list, not '%U'", index,
                         name.get());
    } else {
        PyErr_Format(PyExc_TypeError, "argument 'rows': row %zu: expected 4 to 7 items, got %zd",
                     index, size);
    }
    return false;
}

// The rows as plain values. The views point into the str objects in
// `names`, which keep them alive whatever the rows' owners do meanwhile (a
// list can be changed by Python code that a later conversion runs).
struct ConvertedRows {
    std::vector<AssociationRow> rows;
    std::vector<std::uint8_t> given;  // items each row gave
    std::vector<OwnedRef> names;
};

bool convert_row(PyObject* row, std::size_t index, ConvertedRows& out) {
    const bool tuple = PyTuple_Check(row);
    const Py_ssize_t size = tuple ? PyTuple_Size(row) : PyList_Check(row) ? PyList_Size(row) : -1;
    if (size < kRequiredItems || size > kMostItems) return row_shape_failed(index, row, size);
    AssociationRow& converted = out.rows.emplace_back();
    out.given.push_back(static_cast<std::uint8_t>(size));
    UpsertValues& values = converted.values;
    std::string_view* texts[] = {&converted.a, &converted.b, &values.project};
    for (Py_ssize_t k = 0; k < size; ++k) {
        // Each item is held while it converts: a list may lose it meanwhile.
        PyObject* borrowed = tuple ? PyTuple_GetItem(row, k) : PyList_GetItem(row, k);
        if (borrowed == nullptr) return row_failed(index);  // the list shrank
        OwnedRef item(Py_NewRef(borrowed));
        const char* name = kRowItems[k];
        bool ok = false;
        switch (k) {
            case 0:
            case 1:
            case 2:
                ok = convert_string(item.get(), name, *texts[k]);
                if (ok) out.names.push_back(std::move(item));
                break;
            case 3: ok = convert_f32(item.get(), name, values.weight); break;
            case 4: ok = convert_u64(item.get(), name, values.current_time); break;
            case 5: ok = convert_f32(item.get(), name, values.salience); break;
            default: ok = convert_bool(item.get(), name, values.is_landmark); break;
        }
        if (!ok) return row_failed(index);
    }
    return true;
}

bool convert_rows(PyObject* rows, ConvertedRows& out) {
    OwnedRef iterator(PyObject_GetIter(rows));
    if (!iterator) return argument_failed("rows");
    const Py_ssize_t length = PyObject_Size(rows);
    if (length < 0) {
        PyErr_Clear();  // only sizes the reservation
    } else {
        out.rows.reserve(static_cast<std::size_t>(length));
        out.given.reserve(static_cast<std::size_t>(length));
        out.names.reserve(3 * static_cast<std::size_t>(length));
    }
    std::size_t index = 0;
    while (PyObject* raw_row = PyIter_Next(iterator.get())) {
        const OwnedRef row(raw_row);
        if (!convert_row(row.get(), index++, out)) return false;
    }
    return PyErr_Occurred() == nullptr || argument_failed("rows");
}

}  // namespace

PyObject* add_associations(Graph* graph, const BoundArguments& args) {
    ConvertedRows converted;
    if (!convert_rows(args[0], converted)) return nullptr;
    UpsertValues defaults{{}, 0.0f, kDefaultTime, kDefaultSalience, kDefaultLandmark};
    if (!(args.read(1, defaults.current_time) && args.read(2, defaults.salience) &&
          args.read(3, defaults.is_landmark)))
        return nullptr;
    for (std::size_t i = 0; i < converted.rows.size(); ++i) {
        UpsertValues& values = converted.rows[i].values;
        const std::uint8_t given = converted.given[i];
        if (given <= 4) values.current_time = defaults.current_time;
        if (given <= 5) values.salience = defaults.salience;
        if (given <= 6) values.is_landmark = defaults.is_landmark;
    }
    cortexa::add_associations(graph->store(), converted.rows);
    Py_RETURN_NONE;
}

}  // namespace cortexa::binding::operations
