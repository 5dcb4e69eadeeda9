// The lane types decay's kernel is written over: one entry a lane, plain or
// four and eight at a time with SSE2 and AVX2, each answering a comparison as
// a mask of all ones or all zeros per lane, so that one text of the rule
// computes the same bits at every width.
#pragma once

#include <bit>
#include <cstdint>

#include "store/float_math.hpp"
#include "store/memory_edge.hpp"

#if defined(__x86_64__)
#define CORTEXA_DECAY_X86 1
#include <immintrin.h>
#endif

// Code between these marks may use AVX2 although the rest of the module is
// built for every x86-64 processor; it runs only where the processor has
// been asked.
#if defined(__clang__)
#define CORTEXA_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define CORTEXA_AVX2_END _Pragma("clang attribute pop")
#else
#define CORTEXA_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define CORTEXA_AVX2_END _Pragma("GCC pop_options")
#endif

namespace cortexa {

// One entry at a time. The state's tier and landmark bytes form the low half
// of a word, as the vector types see them in memory.
struct ScalarLanes {
    using Floats = float;
    using Words = std::uint32_t;
    // A group's state and strength records, one field a register.
    struct State {
        Floats weight;
        Words word;
    };
    struct Strength {
        Floats salience;
        Floats resistance;
    };
    static constexpr std::uint32_t width = 1;

    static Floats floats(float value) noexcept { return value; }
    static Words words(std::uint32_t value) noexcept { return value; }

    static State load_state(const EntryState* state) noexcept {
        return {state->weight, state->latency_tier | static_cast<Words>(state->is_landmark) << 8 |
                                   static_cast<Words>(state->free_marks) << 16};
    }
    static void store_state(EntryState* state, Floats weight, Words word) noexcept {
        state->weight = weight;
        state->latency_tier = static_cast<std::uint8_t>(word);
        state->is_landmark = static_cast<std::uint8_t>(word >> 8);
        state->free_marks = static_cast<std::uint16_t>(word >> 16);
    }
    static Strength load_strength(const EntryStrength* strength) noexcept {
        return {strength->salience, strength->decay_resistance};
    }

    static Floats max_or_floor(Floats value, Floats floor) noexcept {
        return max_or_bound(value, floor);
    }
    static Floats mul(Floats a, Floats b) noexcept { return a * b; }
    static Floats div(Floats a, Floats b) noexcept { return a / b; }
    static Floats sub(Floats a, Floats b) noexcept { return a - b; }

    static Words mask(bool holds) noexcept { return 0u - static_cast<Words>(holds); }
    static Words greater(Floats a, Floats b) noexcept { return mask(a > b); }
    static Words not_greater(Floats a, Floats b) noexcept { return mask(!(a > b)); }
    static Words not_at_least(Floats a, Floats b) noexcept { return mask(!(a >= b)); }
    static Words equal(Floats a, Floats b) noexcept { return mask(a == b); }
    static Words greater_words(Words a, Words b) noexcept { return mask(a > b); }
    static Words equal_words(Words a, Words b) noexcept { return mask(a == b); }

    static Words both(Words a, Words b) noexcept { return a & b; }
    // ~a & b, as the vector instruction sets have it.
    static Words and_not(Words a, Words b) noexcept { return ~a & b; }
    static Words add(Words a, Words b) noexcept { return a + b; }
    static Words shift_byte(Words word) noexcept { return word >> 8; }

    static Floats keep(Words mask, Floats value) noexcept {
        return std::bit_cast<Floats>(mask & std::bit_cast<Words>(value));
    }
    static Floats select(Words mask, Floats chosen, Floats other) noexcept {
        return std::bit_cast<Floats>((mask & std::bit_cast<Words>(chosen)) |
                                     (~mask & std::bit_cast<Words>(other)));
    }
    static std::uint32_t count(Words mask) noexcept { return mask & 1u; }
    // One bit a lane, in the order of the slots.
    static unsigned slot_bits(Words mask) noexcept { return mask & 1u; }
};

#if CORTEXA_DECAY_X86

// What SSE2 and AVX2 lanes do alike, the intrinsics' names built from their
// prefix (_mm, _mm256) and integer suffix (si128, si256). A record is two
// 32-bit lanes (weight and the tier/landmark word, or salience and
// resistance); two loads and a shuffle split a group's records into one
// field a register, and unpacking puts them back. Within each 128-bit half
// the shuffle takes two slots from each load, so eight lanes hold slots 0, 1,
// 4, 5, 2, 3, 6, 7.
#define CORTEXA_X86_LANES(mm, si)                                                              \
    struct State {                                                                             \
        Floats weight;                                                                         \
        Words word;                                                                            \
    };                                                                                         \
    struct Strength {                                                                          \
        Floats salience;                                                                       \
        Floats resistance;                                                                     \
    };                                                                                         \
    static Floats floats(float value) noexcept { return mm##_set1_ps(value); }                 \
    static Words words(std::uint32_t value) noexcept {                                         \
        return mm##_set1_epi32(static_cast<int>(value));                                       \
    }                                                                                          \
    static Floats evens(Floats low, Floats high) noexcept {                                    \
        return mm##_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));                            \
    }                                                                                          \
    static Floats odds(Floats low, Floats high) noexcept {                                     \
        return mm##_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));                            \
    }                                                                                          \
    static State load_state(const EntryState* state) noexcept {                                \
        const auto* const lanes = reinterpret_cast<const float*>(state);                       \
        const Floats low = mm##_loadu_ps(lanes);                                               \
        const Floats high = mm##_loadu_ps(lanes + width);                                      \
        return {evens(low, high), mm##_castps_##si(odds(low, high))};                          \
    }                                                                                          \
    static void store_state(EntryState* state, Floats weight, Words word) noexcept {           \
        auto* const lanes = reinterpret_cast<float*>(state);                                   \
        const Floats words_as_floats = mm##_cast##si##_ps(word);                               \
        mm##_storeu_ps(lanes, mm##_unpacklo_ps(weight, words_as_floats));                      \
        mm##_storeu_ps(lanes + width, mm##_unpackhi_ps(weight, words_as_floats));              \
    }                                                                                          \
    static Strength load_strength(const EntryStrength* strength) noexcept {                    \
        const auto* const lanes = reinterpret_cast<const float*>(strength);                    \
        const Floats low = mm##_loadu_ps(lanes);                                               \
        const Floats high = mm##_loadu_ps(lanes + width);                                      \
        return {evens(low, high), odds(low, high)};                                            \
    }                                                                                          \
    /* maxps answers its second operand when either is NaN: the floor. */                      \
    static Floats max_or_floor(Floats value, Floats floor) noexcept {                          \
        return mm##_max_ps(value, floor);                                                      \
    }                                                                                          \
    static Floats mul(Floats a, Floats b) noexcept { return mm##_mul_ps(a, b); }               \
    static Floats div(Floats a, Floats b) noexcept { return mm##_div_ps(a, b); }               \
    static Floats sub(Floats a, Floats b) noexcept { return mm##_sub_ps(a, b); }               \
    /* Signed, which the words compared here never need to be otherwise. */                    \
    static Words greater_words(Words a, Words b) noexcept { return mm##_cmpgt_epi32(a, b); }   \
    static Words equal_words(Words a, Words b) noexcept { return mm##_cmpeq_epi32(a, b); }     \
    static Words both(Words a, Words b) noexcept { return mm##_and_##si(a, b); }               \
    static Words and_not(Words a, Words b) noexcept { return mm##_andnot_##si(a, b); }         \
    static Words add(Words a, Words b) noexcept { return mm##_add_epi32(a, b); }               \
    static Words shift_byte(Words word) noexcept { return mm##_srli_epi32(word, 8); }          \
    static Floats keep(Words mask, Floats value) noexcept {                                    \
        return mm##_and_ps(mm##_cast##si##_ps(mask), value);                                   \
    }                                                                                          \
    static Floats select(Words mask, Floats chosen, Floats other) noexcept {                   \
        const Floats lanes = mm##_cast##si##_ps(mask);                                         \
        return mm##_or_ps(mm##_and_ps(lanes, chosen), mm##_andnot_ps(lanes, other));           \
    }                                                                                          \
    /* Order does not matter to a count. */                                                    \
    static std::uint32_t count(Words mask) noexcept {                                          \
        return static_cast<std::uint32_t>(                                                     \
            std::popcount(static_cast<unsigned>(mm##_movemask_ps(mm##_cast##si##_ps(mask))))); \
    }

// Four entries with SSE2, which every x86-64 processor has.
struct Sse2Lanes {
    using Floats = __m128;
    using Words = __m128i;
    static constexpr std::uint32_t width = 4;
    CORTEXA_X86_LANES(_mm, si128)

    static Words greater(Floats a, Floats b) noexcept {
        return _mm_castps_si128(_mm_cmpgt_ps(a, b));
    }
    static Words not_greater(Floats a, Floats b) noexcept {
        return _mm_castps_si128(_mm_cmpngt_ps(a, b));
    }
    static Words not_at_least(Floats a, Floats b) noexcept {
        return _mm_castps_si128(_mm_cmpnge_ps(a, b));
    }
    static Words equal(Floats a, Floats b) noexcept { return _mm_castps_si128(_mm_cmpeq_ps(a, b)); }
    static unsigned slot_bits(Words mask) noexcept {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask)));
    }
};

CORTEXA_AVX2_BEGIN

// Eight entries with AVX2, for the processors that have it.
struct Avx2Lanes {
    using Floats = __m256;
    using Words = __m256i;
    static constexpr std::uint32_t width = 8;
    CORTEXA_X86_LANES(_mm256, si256)

    // AVX's one comparison instruction takes the predicate as an operand.
    template <int predicate>
    static Words compare(Floats a, Floats b) noexcept {
        return _mm256_castps_si256(_mm256_cmp_ps(a, b, predicate));
    }
    static Words greater(Floats a, Floats b) noexcept { return compare<_CMP_GT_OQ>(a, b); }
    static Words not_greater(Floats a, Floats b) noexcept { return compare<_CMP_NGT_UQ>(a, b); }
    static Words not_at_least(Floats a, Floats b) noexcept { return compare<_CMP_NGE_UQ>(a, b); }
    static Words equal(Floats a, Floats b) noexcept { return compare<_CMP_EQ_OQ>(a, b); }
    static unsigned slot_bits(Words mask) noexcept {
        // The 64-bit quarters hold slots 0-1, 4-5, 2-3, 6-7: swap the middle two.
        const __m256i ordered = _mm256_permute4x64_epi64(mask, _MM_SHUFFLE(3, 1, 2, 0));
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ordered)));
    }
};

CORTEXA_AVX2_END

#undef CORTEXA_X86_LANES

#endif  // CORTEXA_DECAY_X86

}  // namespace cortexa
