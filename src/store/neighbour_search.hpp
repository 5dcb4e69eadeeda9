// Finding a target id in a run of entries, sixteen ids at a time where SSE2 allows.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/name_table.hpp"

namespace cortexa {

inline constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

// How many ids a search may read past the end of a run: the target column
// keeps this many slots of room after its last slot.
inline constexpr std::uint32_t kSearchOverread = 15;

// Position of `target` among the `size` ids at `targets`, or kNotFound.
// Sixteen ids (one cache line) are compared per step with SSE2, which every
// x86-64 processor has; the lanes past `size` are read but masked off. Other
// processors compare one id at a time.
inline std::uint32_t find_target(const NameId* targets, std::uint32_t size,
                                 NameId target) noexcept {
#if !defined(__SSE2__)
    for (std::uint32_t position = 0; position < size; ++position)
        if (targets[position] == target) return position;
    return kNotFound;
#else
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(target));
    for (std::uint32_t base = 0; base < size; base += 16) {
        const auto* at = reinterpret_cast<const __m128i*>(targets + base);
        const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(at), wanted);
        const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(at + 1), wanted);
        const __m128i c = _mm_cmpeq_epi32(_mm_loadu_si128(at + 2), wanted);
        const __m128i d = _mm_cmpeq_epi32(_mm_loadu_si128(at + 3), wanted);
        // Saturating packs keep each lane's all-ones or zero: 16 bytes, one bit each.
        const __m128i all = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        auto hits = static_cast<std::uint32_t>(_mm_movemask_epi8(all));
        const std::uint32_t left = size - base;
        if (left < 16) hits &= (1u << left) - 1;
        if (hits != 0) return base + static_cast<std::uint32_t>(std::countr_zero(hits));
    }
    return kNotFound;
#endif
}

}  // namespace cortexa
