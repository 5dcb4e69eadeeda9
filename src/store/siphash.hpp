// The keyed string hash of names: SipHash-1-3 with a 128-bit key.
#pragma once

#include <cstdint>
#include <string_view>

namespace cortexa {

// A 128-bit key for the keyed string hash.
struct HashKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// SipHash-1-3: a keyed pseudo-random function. Names come from callers we do
// not control, so the hash must not be predictable without the key; otherwise
// crafted names could pile up in one probe sequence.
std::uint64_t siphash13(const HashKey& key, std::string_view bytes) noexcept;

}  // namespace cortexa
