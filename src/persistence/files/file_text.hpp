// The whole text of an open file, mapped read-only where it can be.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "persistence/files/interruptions.hpp"

namespace cortexa {

// The whole text of an open file. A regular file is mapped read-only, so a
// large document costs no copy; what cannot be mapped (a pipe, a /proc file
// whose size reads 0) is read into memory.
//
// A mapped file must not be cut while its text is in use: reading past its
// new end would raise SIGBUS. Saves of this module never cut a file that a
// load holds (see DocumentSave), but other programs are not asked.
class FileText {
public:
    FileText() noexcept = default;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;
    ~FileText();

    std::string_view view() const noexcept { return {data_, size_}; }

    // Takes the text of `fd`. Returns 0 or the error number of a failed
    // read (sys::kCancelled included).
    int take(int fd, Interruptions& interruptions);

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapped_ = nullptr;        // the mapping, or null
    std::unique_ptr<char[]> read_;  // the text read, when not mapped
};

}  // namespace cortexa
