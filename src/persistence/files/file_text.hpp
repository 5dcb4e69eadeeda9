// The whole text of an open file, mapped read-only where it can be.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "persistence/files/interruptions.hpp"
#include "persistence/files/lost_pages.hpp"
#include "persistence/json/passed_text.hpp"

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
// Saves of this module never cut a file that a load holds (see
// DocumentSave), but other programs are not asked: should one truncate or
// rewrite the file while its text is read, the pages it lost read as zeros
// and lost_pages() says so (see LostPageGuard), where the process would
// otherwise die of SIGBUS. The caller must then not trust what it read.
class FileText {
public:
    FileText() noexcept = default;
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;
    ~FileText();

    std::string_view view() const noexcept { return {data_, size_}; }

    // For the readers: gives back the mapped pages they have passed.
    PassedText passed() const noexcept {
        return mapped_ != nullptr ? PassedText(data_, size_) : PassedText();
    }

    // Whether pages of the mapping were gone when read.
    bool lost_pages() const noexcept { return guard_.lost(); }

    // Takes the text of `fd`. Returns 0 or the error number of a failed
    // read (sys::kCancelled included), or kWatchStopped. What is not a
    // regular file is shown to `watch`, if given, piece by piece as it is
    // read; a source that never blocks (a device) runs the caller's signal
    // handling now and then (Interruptions::resume), as no signal interrupts
    // its reads.
    int take(int fd, Interruptions& interruptions, ReadWatch* watch = nullptr);

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapped_ = nullptr;        // the mapping, or null
    LostPageGuard guard_;           // watches the mapping
    std::unique_ptr<char[]> read_;  // the text read, when not mapped
};

}  // namespace cortexa
