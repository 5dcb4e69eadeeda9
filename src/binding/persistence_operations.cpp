// Operations that move the whole graph to and from its document.
#include <string>

#include "binding/errors.hpp"
#include "binding/operations.hpp"
#include "binding/signal_handlers.hpp"
#include "persistence/files/document_file.hpp"
#include "persistence/document_writer.hpp"

namespace cortexa::binding::operations {
namespace {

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
    std::string_view path;
    if (!args.read(0, path)) return nullptr;
    SignalHandlers signals;
    signals.make_wait();
    DocumentSave save(path, signals);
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
    std::string_view given;
    if (!args.read(0, given)) return nullptr;
    const std::string path(given);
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

}  // namespace cortexa::binding::operations
