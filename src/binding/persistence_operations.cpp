// Operations that move the whole graph to and from its document.
#include <string>

#include "binding/errors.hpp"
#include "binding/operations.hpp"
#include "binding/signal_handlers.hpp"
#include "persistence/document_reader.hpp"
#include "persistence/document_writer.hpp"
#include "persistence/files/document_file.hpp"

namespace cortexa::binding::operations {
namespace {

// Where each argument stands, in the order of the method table's parameter
// names.
namespace path_argument {
enum : std::size_t { path };
}
namespace text_argument {
enum : std::size_t { text };
}

// Open failures are the operating system's error, as its own subclass of
// OSError; failures once the file is open carry the operation's prefix. A
// signal handler that stopped the work has set its own exception.
PyObject* raise_file_error(const FileError& error, const char* prefix) {
    switch (error.failure) {
        case FileFailure::invalid_path:
            raise_os_message("file name contained an unexpected NUL byte");
            break;
        case FileFailure::open: raise_os_error(error.error_number); break;
        case FileFailure::cancelled: break;
        case FileFailure::changed:
            raise_os_message(std::string(prefix) + "the file changed while it was read");
            break;
        default: raise_os_error(prefix, error.error_number); break;
    }
    return nullptr;
}

PyObject* raise_read_fault(const ReadFault& fault) {
    switch (fault.stage) {
        case ReadStage::syntax:
            raise_os_message("Failed to load graph: " + fault.description);
            break;
        case ReadStage::version: raise_os_message(fault.description); break;
        case ReadStage::graph:
            raise_os_message("Failed to parse graph: " + fault.description);
            break;
        case ReadStage::legacy_graph:
            raise_os_message("Failed to parse legacy graph: " + fault.description);
            break;
    }
    return nullptr;
}

}  // namespace

// The document is printed while the object is borrowed, so the file holds
// the graph as it was when the call began; the object is then given back and
// the rest of the file work runs without the interpreter lock.
PyObject* save_to_json(Graph* graph, BorrowGuard& borrow, const BoundArguments& args) {
    PathText path;
    if (!args.read(path_argument::path, path)) return nullptr;
    SignalHandlers signals;
    signals.make_wait();
    DocumentSave save(path.text, signals);
    FileError error = save.print(graph->store());
    borrow.give_back();
    if (!signals.run_waiting()) return nullptr;
    if (!error) {
        ReleasedInterpreter released;
        signals.run_in(&released);
        error = save.finish();
        signals.run_in(nullptr);
    }
    if (error) return raise_file_error(error, "Failed to save graph: ");
    Py_RETURN_NONE;
}

PyObject* to_json_str(Graph* graph, const BoundArguments&) {
    TextBuffer text;
    write_document(graph->store(), text);
    return to_python(text.view());
}

// The file is read and parsed without the interpreter lock: a slow disk or
// a pipe holds up only the calling thread.
PyObject* load_from_json(Graph*, const BoundArguments& args) {
    PathText given;
    if (!args.read(path_argument::path, given)) return nullptr;
    const std::string path(given.text);
    SignalHandlers signals;
    LoadResult loaded;
    {
        ReleasedInterpreter released;
        signals.run_in(&released);
        loaded = load_document(path, signals);
        signals.run_in(nullptr);
    }
    if (loaded.error) return raise_file_error(loaded.error, "Failed to load graph: ");
    if (!loaded.document.store) return raise_read_fault(loaded.document.fault);
    return wrap_store(std::move(loaded.document.store));
}

// Reads as load_from_json reads a file's text, with the same faults; the
// text is the argument's own (a str's UTF-8 or the bytes, both immutable),
// read without the interpreter lock.
PyObject* from_json_str(Graph*, const BoundArguments& args) {
    DocumentText given;
    if (!args.read(text_argument::text, given)) return nullptr;
    ReadResult read;
    {
        const ReleasedInterpreter released;
        read = read_document(given.text);
    }
    if (!read.store) return raise_read_fault(read.fault);
    return wrap_store(std::move(read.store));
}

// A copy goes through the document, which holds every field exactly (so the
// copy writes the very same document) and is read back by the fastest
// reader. The graph is given back once printed; the reading runs without
// the interpreter lock.
PyObject* copy_graph(Graph* graph, BorrowGuard& borrow, const BoundArguments&) {
    TextBuffer text;
    write_document(graph->store(), text);
    borrow.give_back();
    ReadResult read;
    {
        const ReleasedInterpreter released;
        read = read_document(text.view());
    }
    if (!read.store) {
        raise_panic("a graph's own document was refused: " + read.fault.description);
        return nullptr;
    }
    return wrap_store(std::move(read.store));
}

// (LeanMemoryGraph.from_json_str, (document as bytes,)): the same document,
// without a str's decoding, for every pickle protocol.
PyObject* reduce_graph(Graph* graph, const BoundArguments&) {
    TextBuffer text;
    write_document(graph->store(), text);
    const std::string_view document = text.view();
    OwnedRef bytes(
        PyBytes_FromStringAndSize(document.data(), static_cast<Py_ssize_t>(document.size())));
    if (!bytes) return nullptr;
    PyTypeObject* type = graph_type();
    OwnedRef reader(type == nullptr ? nullptr
                                    : PyObject_GetAttrString(reinterpret_cast<PyObject*>(type),
                                                             "from_json_str"));
    if (!reader) return nullptr;
    return Py_BuildValue("(O(O))", reader.get(), bytes.get());
}

}  // namespace cortexa::binding::operations
