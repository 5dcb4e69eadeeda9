// The text of an open file: mapped when it is a regular file, read otherwise.
#include "persistence/files/file_text.hpp"

#include <chrono>
#include <cstring>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "persistence/files/system_calls.hpp"

namespace cortexa {
namespace {

constexpr std::size_t kFirstReadSize = std::size_t{1} << 16;
// How often a read that never blocks lets the signal handlers run: often
// enough that Ctrl-C is felt at once, seldom enough to cost nothing.
constexpr auto kSignalCheck = std::chrono::milliseconds(20);

}  // namespace

FileText::~FileText() {
    if (mapped_ == nullptr) return;
    guard_.release();
    ::munmap(mapped_, size_);
}

int FileText::take(int fd, Interruptions& interruptions, ReadWatch* watch) {
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    if (regular) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
            if (guard_.watch(mapped, (size + page - 1) / page * page)) {
                mapped_ = mapped;
                data_ = static_cast<const char*>(mapped);
                size_ = size;
                return 0;
            }
            ::munmap(mapped, size);
        }
        // Some file systems cannot map, and a mapping that cannot be watched
        // is not safe to read: read instead.
    }

    // A regular file's size is known; one byte more shows its end in the
    // same pass.
    std::size_t capacity = regular ? static_cast<std::size_t>(info.st_size) + 1 : kFirstReadSize;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    std::size_t used = 0;
    auto next_check = std::chrono::steady_clock::now() + kSignalCheck;
    for (;;) {
        if (used == capacity) {
            std::unique_ptr<char[]> larger(new char[capacity * 2]);
            std::memcpy(larger.get(), buffer.get(), used);
            buffer = std::move(larger);
            capacity *= 2;
        }
        std::size_t got = 0;
        if (const int error =
                sys::read_some(fd, buffer.get() + used, capacity - used, got, interruptions))
            return error;
        if (got == 0) break;
        used += got;
        const std::string_view piece(buffer.get() + used - got, got);
        if (!regular && watch != nullptr &&
            !watch->more(std::string_view(buffer.get(), used), piece))
            return kWatchStopped;
        if (const auto now = std::chrono::steady_clock::now(); now >= next_check) {
            if (!interruptions.resume()) return sys::kCancelled;
            next_check = now + kSignalCheck;
        }
    }
    read_ = std::move(buffer);
    data_ = read_.get();
    size_ = used;
    return 0;
}

}  // namespace cortexa
