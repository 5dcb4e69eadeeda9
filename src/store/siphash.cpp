// SipHash-1-3 over a name's bytes.
#include "store/siphash.hpp"

#include <bit>
#include <cstring>

namespace cortexa {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() noexcept {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }

    void absorb(std::uint64_t m) noexcept {
        v3 ^= m;
        round();  // one compression round: the "1" of SipHash-1-3
        v0 ^= m;
    }
};

// Little-endian reads, so that a name hashes the same on every machine. On a
// little-endian one they are plain loads: every name is hashed on every call
// that names it, so the byte-by-byte assembly showed in profiles.
std::uint64_t load_le64(const unsigned char* p) noexcept {
    std::uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, p, sizeof value);
    } else {
        for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    }
    return value;
}

// The last `count` (0 to 7) bytes as the low bytes of a word.
std::uint64_t load_le_tail(const unsigned char* p, std::size_t count) noexcept {
    std::uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (count >= 4) {
            std::uint32_t low = 0, high = 0;
            std::memcpy(&low, p, 4);
            std::memcpy(&high, p + count - 4, 4);  // may share bytes with `low`: they agree
            return low | (std::uint64_t{high} << (8 * (count - 4)));
        }
    }
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{p[i]} << (8 * i);
    return value;
}

}  // namespace

std::uint64_t siphash13(const HashKey& key, std::string_view bytes) noexcept {
    SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
               key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t length = bytes.size();
    const std::size_t whole = length & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le64(data + i));

    const std::uint64_t last = static_cast<std::uint64_t>(length & 0xff) << 56;
    s.absorb(last | load_le_tail(data + whole, length - whole));

    s.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) s.round();  // three finalisation rounds
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace cortexa
