// Drawing the string hash's key from the operating system, once a thread.
#include "store/hash_seed.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cortexa {
namespace {

// For kernels older than 3.17, which have no getrandom.
void read_urandom(unsigned char* bytes, std::size_t size) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "/dev/urandom");
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, bytes + filled, size - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            const int error = got == 0 ? EIO : errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "/dev/urandom");
        }
    }
    ::close(fd);
}

HashKey draw_system_key() {
    HashKey key;
    unsigned char bytes[sizeof key.k0 + sizeof key.k1];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        // The system call itself: glibc has a getrandom() function only from
        // 2.25 on, and the wheels are built to load on glibc 2.17.
        const long got = ::syscall(SYS_getrandom, bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSYS) {
                read_urandom(bytes + filled, sizeof bytes - filled);
                break;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    std::memcpy(&key.k0, bytes, sizeof key.k0);
    std::memcpy(&key.k1, bytes + sizeof key.k0, sizeof key.k1);
    return key;
}

}  // namespace

HashKey next_hash_key() {
    thread_local HashKey current = draw_system_key();
    const HashKey key = current;
    ++current.k0;
    return key;
}

}  // namespace cortexa
