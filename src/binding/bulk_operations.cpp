// add_associations: many rows of add_association's arguments in one call.
#include <array>
#include <iterator>
#include <utility>

#include "binding/errors.hpp"
#include "binding/operations.hpp"
#include "store/bulk_upsert.hpp"
#include "store/memory_rules.hpp"

namespace cortexa::binding::operations {
namespace {

// A row holds add_association's positional arguments, the first four of
// them at least; what it leaves out comes from the call's own arguments.
namespace row_item {
enum : Py_ssize_t {
    concept_a,
    concept_b,
    project_id,
    initial_weight,
    current_time,
    salience,
    is_landmark
};
}
constexpr const char* kRowItems[] = {"concept_a",    "concept_b", "project_id", "initial_weight",
                                     "current_time", "salience",  "is_landmark"};
constexpr Py_ssize_t kRequiredItems = row_item::initial_weight + 1;
constexpr Py_ssize_t kMostItems = static_cast<Py_ssize_t>(std::size(kRowItems));
// The names a row holds, which a list row must keep alive for the store.
constexpr std::size_t kRowNames = row_item::project_id + 1;

// Where each of the call's own arguments stands, in the order of the method
// table's parameter names.
namespace bulk_argument {
enum : std::size_t { rows, current_time, salience, is_landmark };
}

// Rows converted before they go to the store: while they wait, the names
// they hold are still in the cache when the store hashes them.
constexpr std::size_t kChunk = 16;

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
    OwnedRef message(
        text ? (type == PyExc_TypeError
                    ? PyUnicode_FromFormat("argument 'rows': row %zu: %U", index, text.get())
                    : PyUnicode_FromFormat("row %zu: %U", index, text.get()))
             : nullptr);
    if (!message) return false;
    return raise_with_cause(type, message.get(), std::move(raised));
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

// Rows converted and waiting for the store. The views point into str
// objects held here: a tuple row itself, which cannot change, or the names
// of a list row, which Python code that a later conversion runs could change.
struct Chunk {
    std::array<AssociationRow, kChunk> rows;
    std::array<OwnedRef, kChunk> tuples;
    std::array<OwnedRef, kRowNames * kChunk> names;
    std::size_t size = 0;

    void clear() noexcept {
        for (std::size_t i = 0; i < size; ++i) {
            if (tuples[i]) {
                tuples[i] = OwnedRef();
            } else {
                for (std::size_t k = 0; k < kRowNames; ++k) names[kRowNames * i + k] = OwnedRef();
            }
        }
        size = 0;
    }
};

// Converts one item of a row into `row`.
bool convert_item(PyObject* item, Py_ssize_t position, AssociationRow& row) {
    const char* name = kRowItems[position];
    switch (position) {
        case row_item::concept_a: return convert_string(item, name, row.a);
        case row_item::concept_b: return convert_string(item, name, row.b);
        case row_item::project_id: return convert_string(item, name, row.values.project);
        case row_item::initial_weight: return convert_f32(item, name, row.values.weight);
        case row_item::current_time: return convert_u64(item, name, row.values.current_time);
        case row_item::salience: return convert_f32(item, name, row.values.salience);
        default: return convert_bool(item, name, row.values.is_landmark);
    }
}

// A new reference to item k of a list, or null with IndexError set once the
// list has shrunk. Without the interpreter lock another thread could drop the
// item between a borrowed lookup and taking a reference, so there the list
// hands out the reference itself.
OwnedRef list_item(PyObject* list, Py_ssize_t k) {
#ifdef Py_GIL_DISABLED
    return OwnedRef(PyList_GetItemRef(list, k));
#else
    PyObject* borrowed = PyList_GetItem(list, k);
    return borrowed == nullptr ? OwnedRef() : OwnedRef(Py_NewRef(borrowed));
#endif
}

// Converts one row into the chunk, which takes over `row`; what the row
// leaves out takes `defaults`.
bool convert_row(OwnedRef row, std::size_t index, const UpsertValues& defaults, Chunk& chunk) {
    const bool tuple = PyTuple_Check(row.get());
    const Py_ssize_t size = tuple                     ? PyTuple_Size(row.get())
                            : PyList_Check(row.get()) ? PyList_Size(row.get())
                                                      : -1;
    if (size < kRequiredItems || size > kMostItems) return row_shape_failed(index, row.get(), size);
    AssociationRow& converted = chunk.rows[chunk.size];
    converted.values = defaults;
    if (tuple) {
        // A tuple's items cannot change: holding the tuple holds them.
        for (Py_ssize_t k = 0; k < size; ++k)
            if (!convert_item(PyTuple_GetItem(row.get(), k), k, converted))
                return row_failed(index);
        chunk.tuples[chunk.size++] = std::move(row);
        return true;
    }
    for (Py_ssize_t k = 0; k < size; ++k) {
        // Each item is held while it converts: the list may lose it meanwhile.
        OwnedRef item = list_item(row.get(), k);
        if (!item) return row_failed(index);  // the list shrank
        if (!convert_item(item.get(), k, converted)) return row_failed(index);
        if (k < static_cast<Py_ssize_t>(kRowNames))
            chunk.names[kRowNames * chunk.size + static_cast<std::size_t>(k)] = std::move(item);
    }
    ++chunk.size;
    return true;
}

// Converts and adds the rows a chunk at a time; false with an error set when
// a row (or the iteration) fails, the rows added so far left for the caller
// to take back.
bool add_rows(AssociationBatch& batch, PyObject* rows, const UpsertValues& defaults) {
    OwnedRef iterator(PyObject_GetIter(rows));
    if (!iterator) return argument_failed("rows");
    const Py_ssize_t length = PyObject_Size(rows);
    if (length < 0) {
        PyErr_Clear();  // only sizes the reservation
    } else {
        batch.reserve(static_cast<std::size_t>(length));
    }
    Chunk chunk;
    std::size_t index = 0;
    while (PyObject* row = PyIter_Next(iterator.get())) {
        if (!convert_row(OwnedRef(row), index++, defaults, chunk)) {
            chunk.clear();
            return false;
        }
        if (chunk.size == kChunk) {
            batch.add({chunk.rows.data(), chunk.size});
            chunk.clear();
        }
    }
    if (PyErr_Occurred() != nullptr) return argument_failed("rows");
    batch.add({chunk.rows.data(), chunk.size});
    return true;
}

}  // namespace

// The call's own arguments are converted first, as every row may need them.
// Rows are then converted and added a chunk at a time, so that each row's
// names are still in the cache when the store looks them up; a row that
// fails, or any exception, takes back every row added before it.
PyObject* add_associations(Graph* graph, const BoundArguments& args) {
    UpsertValues defaults{{}, 0.0f, kDefaultTime, kDefaultSalience, kDefaultLandmark};
    namespace at = bulk_argument;
    if (!(args.read(at::current_time, defaults.current_time) &&
          args.read(at::salience, defaults.salience) &&
          args.read(at::is_landmark, defaults.is_landmark)))
        return nullptr;
    AssociationBatch batch(graph->store());
    try {
        if (!add_rows(batch, args[bulk_argument::rows], defaults)) {
            batch.rollback();
            return nullptr;
        }
    } catch (...) {
        batch.rollback();
        throw;
    }
    Py_RETURN_NONE;
}

}  // namespace cortexa::binding::operations
