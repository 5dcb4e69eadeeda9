#include "persistence/files/temporary_files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "persistence/files/file_names.hpp"

namespace cortexa {
namespace {

constexpr std::size_t kNameRoom = 200;  // of the target's name; the rest of NAME_MAX is ours
constexpr std::size_t kSuffixDigits = 12;
constexpr std::string_view kEnding = ".tmp";

// ".<name>." : what every temporary of `target` starts with.
std::string temporary_prefix(const std::string& target) {
    return "." + base_name_of(target).substr(0, kNameRoom) + ".";
}

// A suffix that no other save picks at the same time; O_EXCL settles the rest.
std::string unique_suffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = counter.fetch_add(1, std::memory_order_relaxed);
    x ^= static_cast<std::uint64_t>(::getpid()) << 40;
    x ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // splitmix64's finaliser spreads the bits.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    constexpr char kHex[] = "0123456789abcdef";
    std::string suffix(kSuffixDigits, '0');
    for (char& digit : suffix) {
        digit = kHex[x & 0xF];
        x >>= 4;
    }
    return suffix;
}

bool is_temporary_of(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kSuffixDigits + kEnding.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(kEnding)) return false;
    for (const char c : name.substr(prefix.size(), kSuffixDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes one temporary if no save holds it. The name is examined again
// after the lock is taken, so that a file put in its place meanwhile stays.
void remove_if_dead(int directory, const char* name) {
    int fd = ::openat(directory, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    sys::Descriptor file(fd);
    struct stat held, named;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return;
    // A file system without locks says so with an error other than
    // EWOULDBLOCK: then no temporary can be told dead, and all stay.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return;
    if (::fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(held, named))
        return;
    (void)::unlinkat(directory, name, 0);
}

}  // namespace

int create_temporary(const std::string& target, sys::Descriptor& out, std::string& created,
                     Interruptions& interruptions) {
    const std::string prefix = directory_of(target) + "/" + temporary_prefix(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + unique_suffix() + std::string(kEnding);
        // 0666 as for any new file: the process's umask applies.
        sys::Descriptor file;
        const int error = sys::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666,
                                    file, interruptions);
        if (error == EEXIST) continue;
        if (error != 0) return error;
        // Another save may have found the file before it was locked and
        // taken it for a dead one: then make another.
        const int locked = sys::lock(file.get(), LOCK_EX, interruptions);
        if (locked == sys::kCancelled) {
            ::unlink(name.c_str());
            return locked;
        }
        struct stat held, named;
        if (locked == 0 && (::fstat(file.get(), &held) != 0 || ::lstat(name.c_str(), &named) != 0 ||
                            !same_file(held, named)))
            continue;
        // Without locks (locked != 0) the file is kept all the same: it is
        // then never taken for a dead one either.
        out = std::move(file);
        created = name;
        return 0;
    }
    return EEXIST;
}

void remove_dead_temporaries(const std::string& target) {
    DIR* directory = ::opendir(directory_of(target).c_str());
    if (directory == nullptr) return;
    const std::string prefix = temporary_prefix(target);
    const int fd = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        if (is_temporary_of(entry->d_name, prefix)) remove_if_dead(fd, entry->d_name);
    }
    ::closedir(directory);
}

}  // namespace cortexa
