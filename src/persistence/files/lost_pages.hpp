// Loads that survive another program cutting the file they have mapped.
#pragma once

// Keeps a load alive when another program cuts the file it has mapped.
#include <cstddef>

namespace cortexa {

// While a range of a file mapping is watched, reading a page of it that the
// file no longer has (another program truncated or rewrote the file) does
// not kill the process with SIGBUS: the rest of the range is mapped to zero
// pages instead, which no reader takes for a document, and lost() tells the
// caller to report the file as changed. A SIGBUS anywhere else goes to the
// handler that was there before.
//
// The handler is installed while at least one range is watched and the
// previous one put back after the last.
class LostPageGuard {
public:
    LostPageGuard() noexcept = default;
    LostPageGuard(const LostPageGuard&) = delete;
    LostPageGuard& operator=(const LostPageGuard&) = delete;
    ~LostPageGuard();

    // Watches [begin, begin + size), a whole number of pages from a page
    // boundary. False when it cannot (every watch slot taken, or the handler
    // could not be installed): the caller must not read the mapping then.
    bool watch(void* begin, std::size_t size) noexcept;

    // Stops watching; call before the range is unmapped.
    void release() noexcept;

    // Whether a read of the range found a page gone.
    bool lost() const noexcept;

private:
    int slot_ = -1;
};

}  // namespace cortexa
