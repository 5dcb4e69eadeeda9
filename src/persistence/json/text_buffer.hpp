// A growable byte buffer that printers write into through a raw pointer.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "store/page_memory.hpp"

namespace cortexa {

// A growable run of bytes that printers write into through a raw pointer:
// ask for room once, write, then commit what was written. Its memory comes
// from pages::, so a large text grows by remapping its pages, never by
// copying its bytes: with malloc, whose mmap threshold rises after the first
// large free, every later document grew inside the heap by copy, and the
// copies cost the printer as much as its numbers.
class TextBuffer {
public:
    TextBuffer() noexcept = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { pages::deallocate(data_, capacity_); }

    // A pointer at the end of the text with at least `bytes` of room after it.
    char* room(std::size_t bytes) {
        if (capacity_ - size_ < bytes) grow(bytes);
        return data_ + size_;
    }
    // Takes everything up to `end` (a pointer from room()) into the text.
    void commit(const char* end) noexcept { size_ = static_cast<std::size_t>(end - data_); }

    void append(std::string_view text) {
        char* at = room(text.size());
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        size_ += text.size();
    }

    std::string_view view() const noexcept { return {data_, size_}; }
    std::size_t size() const noexcept { return size_; }
    void clear() noexcept { size_ = 0; }

private:
    void grow(std::size_t bytes) {
        std::size_t capacity = capacity_ < 256 ? 256 : capacity_ * 2;
        if (capacity - size_ < bytes) capacity = size_ + bytes;
        data_ = static_cast<char*>(pages::resize(data_, capacity_, capacity));
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace cortexa
