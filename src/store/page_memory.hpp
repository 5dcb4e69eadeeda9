// Memory for the store's large arrays: malloc when small, a mapping of their own when large.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace cortexa {

// Memory for the store's large arrays. A small block comes from malloc; a
// block of kMappedBytes or more is a mapping of its own, which grows with
// mremap (no copy, and no old copy left behind) and whose pages go back to
// the system the moment it is freed or shrunk. A large block from malloc
// would not: under malloc's moving mmap threshold a freed or outgrown block
// stays in the heap as resident free room, and a store that grows by
// doubling leaves a trail of them.
namespace pages {

inline constexpr std::size_t kMappedBytes = std::size_t{64} << 10;

// A block of at least `bytes` bytes (nullptr for 0). Throws std::bad_alloc.
void* allocate(std::size_t bytes);
// Frees a block that allocate or resize gave for `bytes` bytes.
void deallocate(void* block, std::size_t bytes) noexcept;
// The block grown or shrunk from `old_bytes` to `new_bytes`, keeping its
// first min(old, new) bytes; it may move. On an exception the block is
// unchanged.
void* resize(void* block, std::size_t old_bytes, std::size_t new_bytes);
// Gives back the pages of a block of `bytes` bytes that lie wholly past its
// first `keep` bytes; they read as zero when touched again. Only a hint for a
// block from malloc.
void discard(void* block, std::size_t bytes, std::size_t keep) noexcept;

}  // namespace pages

// A std allocator on pages::, for containers whose arrays grow large.
template <class T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() noexcept = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) noexcept {}  // NOLINT: rebinding

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(pages::allocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        pages::deallocate(block, count * sizeof(T));
    }
    template <class U>
    bool operator==(const PageAllocator<U>&) const noexcept {
        return true;
    }
};

// A growable array of trivially copyable values on pages::. Growth by half
// again costs no copy once the array is mapped (mremap moves pages, not
// bytes), and pages past the size are never touched until used.
template <class T>
class PageArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    PageArray() noexcept = default;
    PageArray(const PageArray&) = delete;
    PageArray& operator=(const PageArray&) = delete;
    ~PageArray() { pages::deallocate(data_, capacity_ * sizeof(T)); }

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }

    // Room for `count` values in all. Strong guarantee.
    void reserve(std::size_t count) {
        if (count <= capacity_) return;
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        data_ = static_cast<T*>(pages::resize(data_, capacity_ * sizeof(T), count * sizeof(T)));
        capacity_ = count;
    }
    // Room for `count` values, growing by half again at least. Strong
    // guarantee.
    void reserve_growing(std::size_t count) {
        if (count > capacity_) reserve(std::max(count, capacity_ + capacity_ / 2 + 8));
    }
    // Grows to `count` values, the new ones copies of `fill`. Strong guarantee.
    void grow(std::size_t count, const T& fill = T{}) {
        if (count <= size_) return;
        reserve_growing(count);
        for (std::size_t i = size_; i < count; ++i) data_[i] = fill;
        size_ = count;
    }
    // Appends within the room reserved: never allocates.
    void push_reserved(const T& value) noexcept { data_[size_++] = value; }
    void pop_back() noexcept { --size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace cortexa
