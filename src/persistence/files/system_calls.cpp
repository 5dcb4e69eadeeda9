// The file work's system calls, retried when a signal interrupts them.
#include "persistence/files/system_calls.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cortexa::sys {
namespace {

// The error of a call that failed: kCancelled when a signal interrupted it
// and the caller asked to stop, 0 when it should be tried again.
int after_failure(int error, Interruptions& interruptions) {
    if (error != EINTR) return error;
    return interruptions.resume() ? 0 : kCancelled;
}

}  // namespace

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int Descriptor::close() noexcept {
    // Linux frees the descriptor even when close reports EINTR, so it is
    // never retried; the data reached the file all the same.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

int open(const char* path, int flags, mode_t mode, Descriptor& out, Interruptions& interruptions) {
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0) {
            out = Descriptor(fd);
            return 0;
        }
        if (const int error = after_failure(errno, interruptions)) return error;
    }
}

int write_all(int fd, std::string_view bytes, Interruptions& interruptions) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (const int error = after_failure(errno, interruptions)) {
            return error;
        }
    }
    return 0;
}

int read_some(int fd, char* into, std::size_t size, std::size_t& got,
              Interruptions& interruptions) {
    for (;;) {
        const ssize_t read = ::read(fd, into, size);
        if (read >= 0) {
            got = static_cast<std::size_t>(read);
            return 0;
        }
        if (const int error = after_failure(errno, interruptions)) return error;
    }
}

int lock(int fd, int operation, Interruptions& interruptions) {
    for (;;) {
        if (::flock(fd, operation) == 0) return 0;
        if (const int error = after_failure(errno, interruptions)) return error;
    }
}

int sync(int fd, Interruptions& interruptions) {
    for (;;) {
        if (::fsync(fd) == 0) return 0;
        if (const int error = after_failure(errno, interruptions)) return error;
    }
}

int truncate(int fd, off_t length, Interruptions& interruptions) {
    for (;;) {
        if (::ftruncate(fd, length) == 0) return 0;
        if (const int error = after_failure(errno, interruptions)) return error;
    }
}

int reserve(int fd, off_t old_size, off_t length, Interruptions& interruptions) {
    if (length <= 0) return 0;
    for (;;) {
        // The size stays: a crash before the text is overwritten leaves the
        // old text alone, without a tail of zeros.
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) return 0;
        const int error = errno;
        if (error == EOPNOTSUPP || error == ENOSYS) break;
        if (const int failure = after_failure(error, interruptions)) return failure;
    }
    // No fallocate here (some network and user-space file systems): write
    // zeros from the old end (until they are overwritten, the file ends in
    // them). A copy-on-write file system may still need
    // room again when the old bytes are overwritten; nothing can reserve that.
    static constexpr char kZeros[1 << 16] = {};
    for (off_t at = old_size; at < length;) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<off_t>(length - at, off_t{sizeof kZeros}));
        const ssize_t written = ::pwrite(fd, kZeros, piece, at);
        if (written >= 0) {
            at += written;
        } else if (const int failure = after_failure(errno, interruptions)) {
            return failure;
        }
    }
    return 0;
}

}  // namespace cortexa::sys
