// Dropping the mapped pages well behind a reader, every few dozen MiB.
#include "persistence/json/passed_text.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace cortexa {
namespace {

// How often pages are given back, and how far behind the reader: a call per
// 64 MiB costs nothing beside reading them, and names and projects that a
// reader still holds as views a little behind it stay resident.
constexpr std::uintptr_t kStep = std::uintptr_t{64} << 20;
constexpr std::uintptr_t kKeptBehind = std::uintptr_t{16} << 20;

}  // namespace

PassedText::PassedText(const char* begin, std::size_t size) noexcept
    : begin_(reinterpret_cast<std::uintptr_t>(begin)), size_(size), next_(kStep) {}

void PassedText::give_back(std::uintptr_t offset) noexcept {
    if (offset >= size_) return;  // not in the text
    next_ = offset + kStep;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t until = (offset - kKeptBehind) & ~(page - 1);
    if (until <= given_) return;
    // The mapping is read-only and private: dropped pages read back from the
    // file. A failure only leaves them resident.
    (void)::madvise(reinterpret_cast<void*>(begin_ + given_), until - given_, MADV_DONTNEED);
    given_ = until;
}

}  // namespace cortexa
