#include "persistence/document_file.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "persistence/document_writer.hpp"

namespace cortexa {
namespace {

// Pieces handed to the file: far above the 8 KiB of a typical buffer, so a
// large document reaches the disk in few system calls.
constexpr std::size_t kWritePiece = std::size_t{1} << 20;
constexpr std::size_t kFirstReadSize = std::size_t{1} << 16;

// Closes a file descriptor when it goes out of scope, unless closed before.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Closes now; returns 0 or the error number. A failed close may mean
    // that written data did not reach the file, so it is reported.
    int close() noexcept {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Writes all of `bytes`, continuing after partial writes and interruptions.
// Returns 0 or the error number.
int write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

class FileSink final : public DocumentSink {
public:
    explicit FileSink(int fd) noexcept : fd_(fd) {}
    bool take(std::string_view piece) override {
        error_ = write_all(fd_, piece);
        return error_ == 0;
    }
    int error() const noexcept { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// Prints the document into an open file. Returns 0 or the error number.
int print_to(const AdjacencyStore& adj, int fd) {
    FileSink sink(fd);
    write_document(adj, sink, kWritePiece);
    return sink.error();
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that no other save picks at the same time; O_EXCL settles the rest.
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
    std::string suffix(12, '0');
    for (char& digit : suffix) {
        digit = kHex[x & 0xF];
        x >>= 4;
    }
    return suffix;
}

// Creates a new, empty file beside `target`, hidden and named after it, so
// that one left by a crash shows what it belonged to.
Descriptor create_beside(const std::string& target, std::string& created) {
    constexpr std::size_t kNameRoom = 200;  // the rest of NAME_MAX is the suffix
    const std::string prefix =
        directory_of(target) + "/." + base_name_of(target).substr(0, kNameRoom) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = prefix + unique_suffix() + ".tmp";
        // 0666 as for any new file: the process's umask applies.
        const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return Descriptor(fd);
    }
    errno = EEXIST;
    return Descriptor(-1);
}

// Gives a new file the permission bits and owner of the file it replaces.
bool copy_identity(int fd, const struct stat& old) noexcept {
    // Owner first: a change of owner clears set-user-ID and set-group-ID bits.
    struct stat now;
    if (::fstat(fd, &now) != 0) return false;
    const bool same_owner = now.st_uid == old.st_uid && now.st_gid == old.st_gid;
    if (!same_owner && ::fchown(fd, old.st_uid, old.st_gid) != 0) return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

void sync_directory_of(const std::string& path) noexcept {
    // Makes the rename itself durable; a file system that cannot sync a
    // directory has still renamed, so failure here is not a failed save.
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

FileError write_in_place(const AdjacencyStore& adj, const std::string& path) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) return {FileFailure::open, errno};
    if (const int error = print_to(adj, file.get())) return {FileFailure::write, error};
    if (const int error = file.close()) return {FileFailure::write, error};
    return {};
}

enum class Replacement { done, failed, not_possible };

// Writes the document beside `target` and renames it over `target`.
// `old` describes the file replaced, or is null for a new file.
Replacement replace(const AdjacencyStore& adj, const std::string& target, const struct stat* old,
                    FileError& error) {
    std::string created;
    Descriptor file = create_beside(target, created);
    if (!file) return Replacement::not_possible;
    if (old != nullptr && !copy_identity(file.get(), *old)) {
        ::unlink(created.c_str());
        return Replacement::not_possible;
    }
    int failure = 0;
    try {
        failure = print_to(adj, file.get());
    } catch (...) {
        // Printing ran out of memory: leave no half-written file behind.
        ::unlink(created.c_str());
        throw;
    }
    if (failure == 0 && ::fsync(file.get()) != 0) failure = errno;
    if (const int closed = file.close(); failure == 0) failure = closed;
    if (failure == 0 && ::rename(created.c_str(), target.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(created.c_str());
        error = {FileFailure::write, failure};
        return Replacement::failed;
    }
    sync_directory_of(target);
    return Replacement::done;
}

// The file that writing to `path` would change: `path` itself, or the file a
// symbolic link leads to. Returns false when it cannot be told (a dangling
// link, a path that cannot be examined): then only writing in place is safe.
bool resolve_target(const std::string& path, std::string& target, struct stat& old, bool& exists) {
    exists = false;
    // A path that names no file inside a directory ("", "dir/", "..") leaves
    // no place for a file beside it; opening it reports what is wrong.
    const std::string base = base_name_of(path);
    if (base.empty() || base == "." || base == "..") return false;
    if (::lstat(path.c_str(), &old) != 0) {
        target = path;
        return errno == ENOENT;  // a new file
    }
    target = path;
    if (S_ISLNK(old.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
        if (!resolved || ::stat(resolved.get(), &old) != 0) return false;
        target = resolved.get();
    }
    exists = true;
    return true;
}

}  // namespace

FileError save_document(const AdjacencyStore& adj, std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return {FileFailure::invalid_path, EINVAL};
    const std::string given(path);

    std::string target;
    struct stat old {};
    bool exists = false;
    if (!resolve_target(given, target, old, exists) || (exists && !S_ISREG(old.st_mode)))
        return write_in_place(adj, given);
    if (exists) {
        // A file that may not be written must not be replaced either: this
        // open fails exactly as writing it in place would.
        Descriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!probe) return {FileFailure::open, errno};
        probe.close();
        // Other hard links would keep the old content after a rename.
        if (old.st_nlink > 1) return write_in_place(adj, target);
    }
    FileError error;
    switch (replace(adj, target, exists ? &old : nullptr, error)) {
        case Replacement::done: return {};
        case Replacement::failed: return error;
        case Replacement::not_possible: break;
    }
    return write_in_place(adj, target);
}

LoadResult load_document(std::string_view path) {
    LoadResult result;
    if (path.find('\0') != std::string_view::npos) {
        result.error = {FileFailure::invalid_path, EINVAL};
        return result;
    }
    Descriptor file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        result.error = {FileFailure::open, errno};
        return result;
    }

    // The whole text is read into one buffer first: the parser then sees it
    // in one piece and most names can be taken straight from it. A regular
    // file's size is known; one byte more shows its end in the same pass.
    struct stat info {};
    std::size_t capacity = kFirstReadSize;
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0)
        capacity = static_cast<std::size_t>(info.st_size) + 1;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            std::unique_ptr<char[]> larger(new char[capacity * 2]);
            std::memcpy(larger.get(), buffer.get(), used);
            buffer = std::move(larger);
            capacity *= 2;
        }
        const ssize_t got = ::read(file.get(), buffer.get() + used, capacity - used);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            result.error = {FileFailure::read, errno};
            return result;
        }
        used += static_cast<std::size_t>(got);
    }
    file.close();  // read-only: nothing can be lost if this fails

    result.document = read_document(std::string_view(buffer.get(), used));
    return result;
}

}  // namespace cortexa
