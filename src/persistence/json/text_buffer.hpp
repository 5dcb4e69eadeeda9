// A growable byte buffer that printers write into through a raw pointer.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace cortexa {

// A growable run of bytes that printers write into through a raw pointer:
// ask for room once, write, then commit what was written. It grows with
// realloc, which for large buffers remaps pages rather than copying them.
class TextBuffer {
public:
    TextBuffer() noexcept = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { std::free(data_); }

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
        void* grown = std::realloc(data_, capacity);
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<char*>(grown);
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace cortexa
