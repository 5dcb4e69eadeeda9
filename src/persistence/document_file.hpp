#pragma once

#include <string_view>

#include "persistence/document_reader.hpp"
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
};

struct FileError {
    FileFailure failure = FileFailure::none;
    int error_number = 0;
    explicit operator bool() const noexcept { return failure != FileFailure::none; }
};

// Writes the graph document of `adj` to the file at `path`.
//
// The old file is never half overwritten: the document goes to a new file in
// the same directory, which is flushed to disk and then renamed over the
// target in one step, so a failure at any point (a full disk, a crash) leaves
// the previous file whole; the new file is removed on failure. A replaced
// file keeps its permission bits (and its owner, where that can be kept). An
// existing target must be writable: otherwise its open error is returned and
// it stays as it is.
//
// Where a replacement would lose what the file is, the file is written in
// place instead (cut to length zero, then written): when it is not a regular
// file (a device, a pipe), has other hard links, belongs to another owner
// that cannot be kept, or when no new file can be made beside it (a
// directory that is not writable while the file is).
FileError save_document(const AdjacencyStore& adj, std::string_view path);

struct LoadResult {
    FileError error;      // set when the file could not be opened or read
    ReadResult document;  // otherwise: the store, or why the text was refused
};

// Reads the whole file at `path` and then the document in it.
LoadResult load_document(std::string_view path);

}  // namespace cortexa
