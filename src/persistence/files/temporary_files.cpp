// The temporaries saves write beside their target: names, creation, locks, clean-up.
#include "persistence/files/temporary_files.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "persistence/files/file_names.hpp"

// glibc declares this flag of renameat2 only from 2.28 on; its value is the
// kernel's.
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
#endif

namespace cortexa {
namespace {

constexpr std::size_t kNameRoom = 200;  // of the target's name; the rest of NAME_MAX is ours
constexpr std::size_t kSuffixDigits = 12;
constexpr std::string_view kEnding = ".tmp";

// ".<name>." : what every temporary of `target` starts with.
std::string temporary_prefix(const std::string& target) {
    return "." + base_name_of(target).substr(0, kNameRoom) + ".";
}

// Twelve hex digits of a 48-bit value, lowest digit first.
std::string hex_digits(std::uint64_t x) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string digits(kSuffixDigits, '0');
    for (char& digit : digits) {
        digit = kHex[x & 0xF];
        x >>= 4;
    }
    return digits;
}

// splitmix64's finaliser: spreads every bit of x over the result.
std::uint64_t mixed(std::uint64_t x) noexcept {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A suffix that no other save picks at the same time; O_EXCL settles the rest.
std::string unique_suffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = counter.fetch_add(1, std::memory_order_relaxed);
    x ^= static_cast<std::uint64_t>(::getpid()) << 40;
    x ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return hex_digits(mixed(x));
}

// The suffix that marks the file with inode number `inode` as a temporary
// that a save wrote. A file is created under a random suffix and renamed to
// its mark while its save holds it; the clean-up takes only files whose name
// is the mark of what they are, so a user's own file that merely looks like
// a temporary (".g.json.0123456789ab.tmp") is never taken. Inode numbers
// outlive a crash and a reboot, as the mark must to find what a dead save
// left.
std::string inode_mark(ino_t inode) {
    return hex_digits(mixed(static_cast<std::uint64_t>(inode) ^ 0x9E3779B97F4A7C15ull));
}

// The suffix of `name` when it has the form of a temporary of the target
// whose prefix is `prefix`, else an empty view.
std::string_view temporary_suffix(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kSuffixDigits + kEnding.size()) return {};
    if (!name.starts_with(prefix) || !name.ends_with(kEnding)) return {};
    const std::string_view suffix = name.substr(prefix.size(), kSuffixDigits);
    for (const char c : suffix)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
    return suffix;
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes one temporary if a save wrote it and none holds it now. The name
// is examined again after the lock is taken, so that a file put in its
// place meanwhile stays.
void remove_if_dead(int directory, const char* name, std::string_view suffix) {
    int fd = ::openat(directory, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    sys::Descriptor file(fd);
    struct stat held, named;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return;
    if (suffix != inode_mark(held.st_ino)) return;
    // A file system without locks says so with an error other than
    // EWOULDBLOCK: then no temporary can be told dead, and all stay.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return;
    if (::fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(held, named))
        return;
    (void)::unlinkat(directory, name, 0);
}

// Creates the temporary without a name (O_TMPFILE), locks it and only then
// links it under its mark, so that a save that dies before it is named
// leaves nothing behind. Returns 0, kCancelled, or another error number
// when this way is not open here (no O_TMPFILE, no /proc to link from).
int create_unnamed(const std::string& prefix, sys::Descriptor& out, std::string& created,
                   Interruptions& interruptions) {
    sys::Descriptor file;
    const std::string directory = prefix.substr(0, prefix.rfind('/'));
    if (const int error = sys::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666, file,
                                    interruptions))
        return error;
    if (const int locked = sys::lock(file.get(), LOCK_EX, interruptions)) return locked;
    struct stat held;
    if (::fstat(file.get(), &held) != 0) return errno;
    const std::string name = prefix + inode_mark(held.st_ino) + std::string(kEnding);
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return errno;
    out = std::move(file);
    created = name;
    return 0;
}

// Creates the temporary under a random name and renames it to its mark once
// it is locked. A save that dies between the two leaves a file that is never
// taken for a dead temporary, so this is only the fallback.
int create_named(const std::string& prefix, sys::Descriptor& out, std::string& created,
                 Interruptions& interruptions) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + unique_suffix() + std::string(kEnding);
        sys::Descriptor file;
        const int error = sys::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666,
                                    file, interruptions);
        if (error == EEXIST) continue;
        if (error != 0) return error;
        const int locked = sys::lock(file.get(), LOCK_EX, interruptions);
        if (locked == sys::kCancelled) {
            ::unlink(name.c_str());
            return locked;
        }
        out = std::move(file);
        created = name;
        // Without locks (locked != 0) the file keeps its random name: it is
        // then never taken for a dead one. Where the marked name cannot be
        // taken without replacing a file (renameat2 missing or refusing),
        // the random name stays too. renameat2 is called as the system call:
        // glibc has a function for it only from 2.28 on, and the wheels are
        // built to load on glibc 2.17.
        struct stat held;
        if (locked == 0 && ::fstat(out.get(), &held) == 0) {
            const std::string marked = prefix + inode_mark(held.st_ino) + std::string(kEnding);
            if (::syscall(SYS_renameat2, AT_FDCWD, name.c_str(), AT_FDCWD, marked.c_str(),
                          RENAME_NOREPLACE) == 0)
                created = marked;
        }
        return 0;
    }
    return EEXIST;
}

}  // namespace

int create_temporary(const std::string& target, sys::Descriptor& out, std::string& created,
                     Interruptions& interruptions) {
    // 0666 as for any new file: the process's umask applies.
    const std::string prefix = directory_of(target) + "/" + temporary_prefix(target);
    const int unnamed = create_unnamed(prefix, out, created, interruptions);
    if (unnamed == 0 || unnamed == sys::kCancelled) return unnamed;
    return create_named(prefix, out, created, interruptions);
}

void remove_dead_temporaries(const std::string& target) {
    DIR* directory = ::opendir(directory_of(target).c_str());
    if (directory == nullptr) return;
    const std::string prefix = temporary_prefix(target);
    const int fd = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        const std::string_view suffix = temporary_suffix(entry->d_name, prefix);
        if (!suffix.empty()) remove_if_dead(fd, entry->d_name, suffix);
    }
    ::closedir(directory);
}

}  // namespace cortexa
