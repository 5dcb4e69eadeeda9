// Giving back the pages of a mapped document that a reader has passed.
#pragma once

// Gives back the pages of a mapped document that a reader has passed.
#include <cstddef>
#include <cstdint>

namespace cortexa {

// A reader tells it how far it has come; every few dozen MiB the mapped
// pages well behind that point are dropped from the process (the file's
// pages stay in the page cache), so a long document's load keeps only a
// window of its text resident rather than all of it. A page dropped too
// early costs only a fault: it is read again from the file if touched.
//
// Default-constructed (a text that is not a mapping, or a short one) it
// gives nothing back and costs one comparison per call. Each reading of a
// text takes its own copy, so that a reader that starts over from the
// beginning starts counting from there.
class PassedText {
public:
    PassedText() noexcept = default;
    PassedText(const char* begin, std::size_t size) noexcept;

    // `at` may point anywhere: into the text, or into a copy of a part of it
    // (ignored).
    void reached(const char* at) noexcept {
        const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(at) - begin_;
        if (offset >= next_) give_back(offset);
    }

private:
    void give_back(std::uintptr_t offset) noexcept;

    std::uintptr_t begin_ = 0;
    std::size_t size_ = 0;
    std::uintptr_t next_ = UINTPTR_MAX;  // the offset at which to give back next
    std::uintptr_t given_ = 0;           // pages before this offset are given back
};

}  // namespace cortexa
