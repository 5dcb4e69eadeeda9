// The hash reads names a word at a time; this checks it against SipHash-1-3
// assembled byte by byte, for every tail length and every alignment, so that
// a faster load can never change which hash a name gets.
#include "store/siphash.hpp"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace {

// Rotates left by b bits; every caller passes b from 13 to 32, so neither shift reaches 64.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Four-word SipHash state; each message word gets a single round, the "1" of SipHash-1-3.
struct Reference {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
        v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    }

    // The word enters v3 before the round and v0 after it, as SipHash requires.
    void absorb(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

std::uint64_t reference_hash(const cortexa::HashKey& key, std::string_view text) {
    Reference s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
                key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    // Bytes gather little-endian: byte i of each group of eight lands at bits 8*i.
    std::uint64_t word = 0;
    std::size_t filled = 0;
    for (const char c : text) {
        word |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * filled);
        if (++filled == 8) {
            s.absorb(word);
            word = 0;
            filled = 0;
        }
    }
    // The last block holds the 0 to 7 leftover bytes and the length mod 256 in its top byte; a
    // 10-byte text absorbs bytes 8 and 9 plus 10 << 56.
    s.absorb(word | (std::uint64_t{text.size() & 0xff} << 56));
    // Finalisation: 0xff into v2, then three rounds, the "3".
    s.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

int main() {
    std::mt19937_64 random(12345);
    int failures = 0;
    for (std::size_t length = 0; length <= 300; ++length) {
        // Offsets 0 to 7 start the text at each position within a word, counted from the buffer's
        // start.
        for (std::size_t offset = 0; offset < 8; ++offset) {
            const cortexa::HashKey key{random(), random()};
            std::string buffer(offset + length, '\0');
            for (char& c : buffer) c = static_cast<char>(random());
            const std::string_view text(buffer.data() + offset, length);
            if (cortexa::siphash13(key, text) != reference_hash(key, text)) {
                std::fprintf(stderr, "siphash13 differs at length %zu, offset %zu\n", length,
                             offset);
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
