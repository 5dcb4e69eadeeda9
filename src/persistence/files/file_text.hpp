#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "persistence/files/interruptions.hpp"

namespace cortexa {

// Looks at a text while it is read from a source of unknown length.
class ReadWatch {
public:
    // Takes the next piece; `text` is everything read so far, `piece` at its
    // end. False stops the reading: the text can be nothing its reader takes.
    virtual bool more(std::string_view text, std::string_view piece) = 0;

protected:
    ~ReadWatch() = default;
};

// Returned by FileText::take when its ReadWatch stopped the reading.
inline constexpr int kWatchStopped = -2;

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
    // read (sys::kCancelled included), or kWatchStopped. What is not a
    // regular file is shown to `watch` piece by piece as it is read; a source that
    // never blocks (a device) runs the caller's signal handling now and then
    // (Interruptions::resume), as no signal interrupts its reads.
    int take(int fd, Interruptions& interruptions, ReadWatch& watch);

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapped_ = nullptr;        // the mapping, or null
    std::unique_ptr<char[]> read_;  // the text read, when not mapped
};

}  // namespace cortexa
