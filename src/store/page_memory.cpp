// Allocating, growing and freeing the store's large arrays.
#include "store/page_memory.hpp"

#include <algorithm>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace cortexa::pages {
namespace {

// deallocate and resize choose mapping or malloc from the byte count alone, so every call must
// pass the same count the block was allocated with.
bool mapped(std::size_t bytes) noexcept { return bytes >= kMappedBytes; }

std::size_t page_size() noexcept {
    // Queried once; a function-local static is initialized thread-safely.
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t mapped_length(std::size_t bytes) {
    const std::size_t page = page_size();
    // Guards the rounding sum below against wrapping. Example with 4096-byte pages: 70000 bytes
    // round up to 73728.
    if (bytes > std::numeric_limits<std::size_t>::max() - page) throw std::bad_alloc();
    return (bytes + page - 1) / page * page;
}

void* map(std::size_t bytes) {
    void* block = mmap(nullptr, mapped_length(bytes), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

}  // namespace

void* allocate(std::size_t bytes) {
    // Zero bytes yields nullptr, and deallocate treats nullptr as nothing to free.
    if (bytes == 0) return nullptr;
    if (mapped(bytes)) return map(bytes);
    void* block = std::malloc(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void deallocate(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (mapped(bytes)) {
        munmap(block, (bytes + page_size() - 1) / page_size() * page_size());
    } else {
        std::free(block);
    }
}

void* resize(void* block, std::size_t old_bytes, std::size_t new_bytes) {
    // A fresh block is allocated before the old one is freed, so a throw leaves the old block
    // intact.
    if (block == nullptr || old_bytes == 0) {
        void* fresh = allocate(new_bytes);
        if (block != nullptr) deallocate(block, old_bytes);
        return fresh;
    }
    if (new_bytes == 0) {
        deallocate(block, old_bytes);
        return nullptr;
    }
    if (mapped(old_bytes) && mapped(new_bytes)) {
        const std::size_t old_length = mapped_length(old_bytes);
        const std::size_t new_length = mapped_length(new_bytes);
        // The same page count needs no system call.
        if (old_length == new_length) return block;
        // MREMAP_MAYMOVE lets the kernel relocate the mapping; on failure the old mapping is left
        // in place.
        void* moved = mremap(block, old_length, new_length, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) throw std::bad_alloc();
        return moved;
    }
    if (!mapped(old_bytes) && !mapped(new_bytes)) {
        // On failure realloc leaves the original block valid, which keeps the strong guarantee.
        void* moved = std::realloc(block, new_bytes);
        if (moved == nullptr) throw std::bad_alloc();
        return moved;
    }
    // Across the threshold: one copy.
    void* fresh = allocate(new_bytes);
    std::memcpy(fresh, block, std::min(old_bytes, new_bytes));
    deallocate(block, old_bytes);
    return fresh;
}

void discard(void* block, std::size_t bytes, std::size_t keep) noexcept {
    if (block == nullptr || !mapped(bytes)) return;
    const std::size_t page = page_size();
    // `keep` rounds up, so the page holding the last kept byte stays. Example: keep 5000 with
    // 4096-byte pages starts the discard at 8192.
    const std::size_t from = (keep + page - 1) / page * page;
    const std::size_t to = (bytes + page - 1) / page * page;
    // On a private anonymous mapping, MADV_DONTNEED makes the discarded pages read back as zero.
    if (from < to) madvise(static_cast<char*>(block) + from, to - from, MADV_DONTNEED);
}

}  // namespace cortexa::pages
