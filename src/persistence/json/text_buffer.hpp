// A growable byte buffer that printers write into through a raw pointer.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "store/page_memory.hpp"

namespace cortexa {

// A growable run of bytes that printers write into through a raw pointer:
// ask for room once, write, then commit what was written. A small text
// lives in malloc's heap, where the next document finds the pages of the
// last one already faulted in. A large one moves to a mapping of its own
// (pages::), which grows by remapping its pages, never by copying its
// bytes: in the heap, where malloc's mmap threshold rises after the first
// large free, each later large document grew by copy at every doubling.
class TextBuffer {
public:
    TextBuffer() noexcept = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { release(data_, capacity_); }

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
    static constexpr std::size_t kMappedBytes = std::size_t{8} << 20;
    static_assert(kMappedBytes >= pages::kMappedBytes);

    static bool mapped(std::size_t capacity) noexcept { return capacity >= kMappedBytes; }

    static void release(char* data, std::size_t capacity) noexcept {
        if (mapped(capacity)) {
            pages::deallocate(data, capacity);
        } else {
            std::free(data);
        }
    }

    void grow(std::size_t bytes) {
        std::size_t capacity = capacity_ < 256 ? 256 : capacity_ * 2;
        if (capacity - size_ < bytes) capacity = size_ + bytes;
        if (mapped(capacity_)) {
            data_ = static_cast<char*>(pages::resize(data_, capacity_, capacity));
        } else if (!mapped(capacity)) {
            void* grown = std::realloc(data_, capacity);
            if (grown == nullptr) throw std::bad_alloc();
            data_ = static_cast<char*>(grown);
        } else {
            char* moved = static_cast<char*>(pages::allocate(capacity));
            if (size_ != 0) std::memcpy(moved, data_, size_);
            std::free(data_);
            data_ = moved;
        }
        capacity_ = capacity;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace cortexa
