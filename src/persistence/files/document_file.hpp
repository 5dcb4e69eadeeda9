// A document's file: the save that replaces it whole and the load that reads it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "persistence/document_reader.hpp"
#include "persistence/files/interruptions.hpp"
#include "persistence/files/system_calls.hpp"
#include "persistence/json/text_buffer.hpp"
#include "store/adjacency_store.hpp"

namespace cortexa {

// What went wrong with a document's file, as plain values: the binding turns
// them into exceptions.
enum class FileFailure {
    none,
    invalid_path,  // the path holds a NUL byte: nothing was opened
    open,          // the file could not be opened (errno in error_number)
    write,         // writing, flushing or putting the file in place failed
    read,          // reading the opened file failed
    changed,       // another program changed the file while it was read
    cancelled,     // the caller's Interruptions asked to stop
};

struct FileError {
    FileFailure failure = FileFailure::none;
    int error_number = 0;
    explicit operator bool() const noexcept { return failure != FileFailure::none; }
};

// Documents up to this length are printed into memory and written after;
// longer ones are written while they are printed (see DocumentSave).
inline constexpr std::size_t kKeptInMemory = std::size_t{64} << 20;

// Writes the graph document of a store to the file at a path, in two steps,
// so that the caller can let other threads work on the store during the
// second one: print() needs the store, finish() only the files.
//
// A document of up to kKeptInMemory bytes is printed into memory by print()
// and written by finish(). A longer one is written while print() prints it,
// so that its whole text never needs to be in memory; finish() then only
// syncs it and puts it in place. To a path that is not a regular file (a
// FIFO, a device), where a write may wait for ever, print() keeps every
// document whole in memory and finish() writes it.
//
// The old file is never half overwritten: the document goes to a new file
// in the same directory (".<name>.<hex>.tmp"), locked while the save lives,
// which is synced and then renamed over the target in one step, so a
// failure or a crash at any point leaves the previous file whole. Each save
// first removes the temporaries of its target that no live save holds. A
// replaced file keeps its permission bits (and its owner, where that can be
// kept). An existing target must be writable: otherwise its open error is
// returned and it stays as it is.
//
// Where a replacement would lose what the file is, the file is written in
// place instead: when it is not a regular file (a device, a pipe), has
// other hard links, belongs to another owner that cannot be kept, or when
// no new file can be made beside it (a directory that is not writable while
// the file is). A regular file is then locked (flock), the room for the
// whole new text reserved on the disk before its first byte changes, so a
// full disk or quota fails with the old text whole, then overwritten and
// cut to the new length. A crash while it is overwritten leaves a mix.
class DocumentSave {
public:
    DocumentSave(std::string_view path, Interruptions& interruptions);
    DocumentSave(const DocumentSave&) = delete;
    DocumentSave& operator=(const DocumentSave&) = delete;
    ~DocumentSave();  // removes a new file that was not put in place

    // Stopping after print() (not calling finish()) leaves the old file as it
    // was, or, when print() wrote a long document in place, the new one whole.
    FileError print(const AdjacencyStore& adj);
    FileError finish();

private:
    class Sink;
    enum class Stage { printing, in_memory, writing, counting, written };
    enum class Way { undecided, replace, in_place };

    FileError open_destination();
    FileError open_in_place(const std::string& path);
    FileError prepare_in_place(std::size_t length);
    FileError write_piece(std::string_view piece);
    FileError end_in_place();
    FileError complete();

    std::string path_;
    Interruptions& interruptions_;
    std::unique_ptr<TextBuffer> text_;
    Stage stage_ = Stage::printing;
    Way way_ = Way::undecided;
    sys::Descriptor file_;
    std::string temporary_;  // the new file's name while it is not in place
    std::string target_;     // the file that the new one replaces
    struct stat old_ {};     // the replaced file, when old_exists_
    bool old_exists_ = false;
    bool regular_in_place_ = false;  // a regular file, written in place
    bool keep_whole_ = false;        // printed whole into memory, however long
    std::size_t length_ = 0;         // of the document, once counted
};

struct LoadResult {
    FileError error;      // set when the file could not be opened or read
    ReadResult document;  // otherwise: the store, or why the text was refused
};

// Reads the whole file at `path` and then the document in it. Touches no
// store but the new one, so it may run while other threads work.
LoadResult load_document(std::string_view path, Interruptions& interruptions);

}  // namespace cortexa
