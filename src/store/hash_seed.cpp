// Drawing the string hash's key from the operating system, once a thread.
#include "store/hash_seed.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <sys/random.h>

namespace cortexa {
namespace {

HashKey draw_system_key() {
    HashKey key;
    unsigned char bytes[sizeof key.k0 + sizeof key.k1];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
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
