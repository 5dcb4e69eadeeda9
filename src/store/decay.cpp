#include "store/decay.hpp"

#include <bit>
#include <memory>
#include <new>

#if defined(__x86_64__)
#define CORTEXA_DECAY_X86 1
#include <immintrin.h>
#endif

#include "store/float_math.hpp"

namespace cortexa {
namespace {

constexpr float kSalienceFloor = 0.1f;
constexpr float kWeightFloor = 0.0f;
constexpr float kWeakThreshold = 0.1f;
constexpr std::uint8_t kTierCeiling = 10;
constexpr std::uint8_t kRemovalTier = 10;

// Decays the entry in `slot` in place. Returns 1 when it has faded for good:
// weight 0 after a full run of weak passes. A landmark (which every slot
// holding no entry is marked as) is left as it is.
//
// Written without branches: whether an entry is weak follows no pattern the
// processor could predict.
inline std::uint32_t decay_slot(EntryState& state, const EntryStrength& strength,
                                float decay_rate) noexcept {
    const std::uint32_t moving = 0u - static_cast<std::uint32_t>(state.is_landmark == 0);
    // Three separate roundings, in this order: the stored weights depend on it.
    const float salience = max_or_bound(strength.salience, kSalienceFloor);
    const float divisor = salience * strength.decay_resistance;
    const float loss = decay_rate / divisor;
    const float weight = state.weight;
    const float raw = weight - loss;
    // A NaN fails the test and lands on the floor (+0) too. Selected by a
    // mask: left a choice, the compiler branches here.
    const std::uint32_t keep = 0u - static_cast<std::uint32_t>(raw > kWeightFloor);
    const std::uint32_t decayed = std::bit_cast<std::uint32_t>(raw) & keep;
    state.weight = std::bit_cast<float>((decayed & moving) |
                                        (std::bit_cast<std::uint32_t>(weight) & ~moving));
    // weight < 0.1 asked of the value before the floor, which answers the
    // same (the floor lies below 0.1, and NaN counts as weak).
    const std::uint8_t tier = state.latency_tier;
    const bool weak = !(raw >= kWeakThreshold);
    const auto step = static_cast<std::uint8_t>(weak & (tier < kTierCeiling) & (moving != 0));
    const auto next = static_cast<std::uint8_t>(tier + step);
    state.latency_tier = next;
    return (~keep & moving & (0u - static_cast<std::uint32_t>(next >= kRemovalTier))) & 1u;
}

// What decay_slot decides, without writing: the pass floors the weight (a
// NaN too) and, since the floored weight is weak, lifts a tier of 9 to the
// full 10. Counted without branches, for the reason decay_slot gives.
inline std::uint32_t fades_slot(const EntryState& state, const EntryStrength& strength,
                                float decay_rate) noexcept {
    const float divisor =
        max_or_bound(strength.salience, kSalienceFloor) * strength.decay_resistance;
    const bool floored = !(state.weight - decay_rate / divisor > kWeightFloor);
    const bool full = state.latency_tier >= kRemovalTier - 1;
    return static_cast<std::uint32_t>(floored & full & (state.is_landmark == 0));
}

std::uint64_t decay_scalar(const EntryColumns& columns, std::uint32_t begin, std::uint32_t end,
                           float decay_rate) noexcept {
    std::uint64_t faded = 0;
    for (std::uint32_t slot = begin; slot < end; ++slot)
        faded += decay_slot(columns.state[slot], columns.strength[slot], decay_rate);
    return faded;
}

std::uint64_t count_scalar(const EntryColumns& columns, std::uint32_t begin, std::uint32_t end,
                           float decay_rate) noexcept {
    std::uint64_t faded = 0;
    for (std::uint32_t slot = begin; slot < end; ++slot)
        faded += fades_slot(columns.state[slot], columns.strength[slot], decay_rate);
    return faded;
}

#if CORTEXA_DECAY_X86

// The vector paths split records into one field a vector: each record is two
// 32-bit lanes, weight and the tier/landmark word, or salience and
// resistance. The tier is the word's low byte and the landmark flag the next.
//
// Counting asks every slot the same question as the pass, without branches.
// Only an entry that is no landmark and sits at tier 9 or more can fade, and
// skipping the strength of groups of eight without one was tried: with one
// entry in twenty-five that high, a quarter of the groups hold one by chance,
// and on a million entries the mispredicted branches cost more than the
// skipped lines saved (a third slower). Only where the arena is far larger
// than the caches and hardly any entry is that weak did skipping win (a fifth
// faster at ten million entries with none at tier 9).

// How far ahead of the pass its columns are fetched: 512 slots, 4 KiB of
// each column. The processor's own prefetcher follows both streams, but not
// far enough ahead once the arena outgrows the caches; fetching this far
// ahead made a pass over ten million entries a fifth faster, and one over a
// hundred thousand a seventh. The pass stops fetching ahead that many slots
// before the end, so it never points past the columns.
constexpr std::uint32_t kFetchAhead = 512;

// Where the slots that can fetch ahead end.
constexpr std::uint32_t fetch_end(std::uint32_t extent) noexcept {
    return extent > kFetchAhead ? extent - kFetchAhead : 0;
}

inline void fetch_ahead(const EntryColumns& columns, std::uint32_t slot) noexcept {
    _mm_prefetch(reinterpret_cast<const char*>(columns.state + slot + kFetchAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(columns.strength + slot + kFetchAhead),
                 _MM_HINT_T0);
}

// decay_slot on four slots at once with SSE2 (which every x86-64 processor
// has), the same arithmetic in the same order, so the results are the same
// to the bit. Returns the number of entries that faded.
inline std::uint32_t decay_four(EntryState* state, const EntryStrength* strength,
                                __m128 decay_rate) noexcept {
    auto* const state_lanes = reinterpret_cast<float*>(state);
    const __m128 state01 = _mm_loadu_ps(state_lanes);
    const __m128 state23 = _mm_loadu_ps(state_lanes + 4);
    const auto* const strength_lanes = reinterpret_cast<const float*>(strength);
    const __m128 strength01 = _mm_loadu_ps(strength_lanes);
    const __m128 strength23 = _mm_loadu_ps(strength_lanes + 4);
    const __m128 weight = _mm_shuffle_ps(state01, state23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i word =
        _mm_castps_si128(_mm_shuffle_ps(state01, state23, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128 salience = _mm_shuffle_ps(strength01, strength23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 resistance = _mm_shuffle_ps(strength01, strength23, _MM_SHUFFLE(3, 1, 3, 1));

    // maxps answers its second operand when either is NaN: the floor.
    const __m128 floored = _mm_max_ps(salience, _mm_set1_ps(kSalienceFloor));
    const __m128 loss = _mm_div_ps(decay_rate, _mm_mul_ps(floored, resistance));
    const __m128 raw = _mm_sub_ps(weight, loss);
    const __m128 keep = _mm_cmpgt_ps(raw, _mm_set1_ps(kWeightFloor));
    const __m128 weak = _mm_cmpnge_ps(raw, _mm_set1_ps(kWeakThreshold));

    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i tier = _mm_and_si128(word, byte);
    const __m128i moving = _mm_cmpeq_epi32(_mm_and_si128(_mm_srli_epi32(word, 8), byte),
                                           _mm_setzero_si128());
    const __m128i below_ceiling = _mm_cmplt_epi32(tier, _mm_set1_epi32(kTierCeiling));
    const __m128i step = _mm_and_si128(
        _mm_and_si128(_mm_and_si128(_mm_castps_si128(weak), below_ceiling), moving),
        _mm_set1_epi32(1));
    const __m128i next_word = _mm_add_epi32(word, step);  // the tier is the low byte
    const __m128i full =
        _mm_cmpgt_epi32(_mm_add_epi32(tier, step), _mm_set1_epi32(kRemovalTier - 1));

    const __m128 moving_mask = _mm_castsi128_ps(moving);
    const __m128 next_weight = _mm_or_ps(_mm_and_ps(moving_mask, _mm_and_ps(raw, keep)),
                                         _mm_andnot_ps(moving_mask, weight));
    const __m128 next = _mm_castsi128_ps(next_word);
    _mm_storeu_ps(state_lanes, _mm_unpacklo_ps(next_weight, next));
    _mm_storeu_ps(state_lanes + 4, _mm_unpackhi_ps(next_weight, next));

    const __m128 faded = _mm_andnot_ps(keep, _mm_and_ps(moving_mask, _mm_castsi128_ps(full)));
    return static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(_mm_movemask_ps(faded))));
}

// Lanes whose entry may fade: the word's low 16 bits (tier, and the
// landmark flag above it) lie in 9..255.
inline __m128i may_fade_four(__m128i word) noexcept {
    const __m128i low = _mm_and_si128(word, _mm_set1_epi32(0xFFFF));
    return _mm_andnot_si128(_mm_cmpgt_epi32(low, _mm_set1_epi32(0xFF)),
                            _mm_cmpgt_epi32(low, _mm_set1_epi32(kRemovalTier - 2)));
}

// The movemask of the lanes whose weight the pass would floor.
inline unsigned floored_four(__m128 state01, __m128 state23, const EntryStrength* strength,
                             __m128 decay_rate) noexcept {
    const auto* const strength_lanes = reinterpret_cast<const float*>(strength);
    const __m128 strength01 = _mm_loadu_ps(strength_lanes);
    const __m128 strength23 = _mm_loadu_ps(strength_lanes + 4);
    const __m128 weight = _mm_shuffle_ps(state01, state23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 salience = _mm_shuffle_ps(strength01, strength23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 resistance = _mm_shuffle_ps(strength01, strength23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 floored = _mm_max_ps(salience, _mm_set1_ps(kSalienceFloor));
    const __m128 loss = _mm_div_ps(decay_rate, _mm_mul_ps(floored, resistance));
    const __m128 raw = _mm_sub_ps(weight, loss);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpngt_ps(raw, _mm_set1_ps(kWeightFloor))));
}

std::uint64_t decay_sse2(const EntryColumns& columns, std::uint32_t extent,
                         float decay_rate) noexcept {
    const __m128 rate = _mm_set1_ps(decay_rate);
    std::uint64_t faded = 0;
    std::uint32_t slot = 0;
    for (; slot + 4 <= fetch_end(extent); slot += 4) {
        fetch_ahead(columns, slot);
        faded += decay_four(columns.state + slot, columns.strength + slot, rate);
    }
    for (; slot + 4 <= extent; slot += 4)
        faded += decay_four(columns.state + slot, columns.strength + slot, rate);
    return faded + decay_scalar(columns, slot, extent, decay_rate);
}

// The number of the four entries from `slot` on that the pass would fade.
inline std::uint32_t count_four(const EntryColumns& columns, std::uint32_t slot,
                                __m128 decay_rate) noexcept {
    const auto* const lanes = reinterpret_cast<const float*>(columns.state + slot);
    const __m128 state01 = _mm_loadu_ps(lanes);
    const __m128 state23 = _mm_loadu_ps(lanes + 4);
    const __m128i may_fade = may_fade_four(
        _mm_castps_si128(_mm_shuffle_ps(state01, state23, _MM_SHUFFLE(3, 1, 3, 1))));
    const unsigned floored = floored_four(state01, state23, columns.strength + slot, decay_rate);
    return static_cast<std::uint32_t>(std::popcount(
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(may_fade))) & floored));
}

std::uint64_t count_sse2(const EntryColumns& columns, std::uint32_t extent,
                         float decay_rate) noexcept {
    const __m128 rate = _mm_set1_ps(decay_rate);
    std::uint64_t faded = 0;
    std::uint32_t slot = 0;
    for (; slot + 4 <= fetch_end(extent); slot += 4) {
        fetch_ahead(columns, slot);
        faded += count_four(columns, slot, rate);
    }
    for (; slot + 4 <= extent; slot += 4) faded += count_four(columns, slot, rate);
    return faded + count_scalar(columns, slot, extent, decay_rate);
}

// The AVX2 paths, for processors that have it: eight slots a step, the same
// arithmetic lane by lane. Within each 128-bit half a shuffle of two
// registers takes two slots from each, so the lanes hold slots 0, 1, 4, 5 and
// 2, 3, 6, 7; the unpacks on the way back undo that.

__attribute__((target("avx2"))) inline std::uint32_t decay_eight(EntryState* state,
                                                                 const EntryStrength* strength,
                                                                 __m256 decay_rate) noexcept {
    auto* const state_lanes = reinterpret_cast<float*>(state);
    const __m256 state0 = _mm256_loadu_ps(state_lanes);
    const __m256 state1 = _mm256_loadu_ps(state_lanes + 8);
    const auto* const strength_lanes = reinterpret_cast<const float*>(strength);
    const __m256 strength0 = _mm256_loadu_ps(strength_lanes);
    const __m256 strength1 = _mm256_loadu_ps(strength_lanes + 8);
    const __m256 weight = _mm256_shuffle_ps(state0, state1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256i word =
        _mm256_castps_si256(_mm256_shuffle_ps(state0, state1, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256 salience = _mm256_shuffle_ps(strength0, strength1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 resistance = _mm256_shuffle_ps(strength0, strength1, _MM_SHUFFLE(3, 1, 3, 1));

    // vmaxps answers its second operand when either is NaN: the floor.
    const __m256 floored = _mm256_max_ps(salience, _mm256_set1_ps(kSalienceFloor));
    const __m256 loss = _mm256_div_ps(decay_rate, _mm256_mul_ps(floored, resistance));
    const __m256 raw = _mm256_sub_ps(weight, loss);
    const __m256 keep = _mm256_cmp_ps(raw, _mm256_set1_ps(kWeightFloor), _CMP_GT_OQ);
    const __m256 weak = _mm256_cmp_ps(raw, _mm256_set1_ps(kWeakThreshold), _CMP_NGE_UQ);

    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i tier = _mm256_and_si256(word, byte);
    const __m256i moving = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srli_epi32(word, 8), byte),
                                              _mm256_setzero_si256());
    const __m256i below_ceiling = _mm256_cmpgt_epi32(_mm256_set1_epi32(kTierCeiling), tier);
    const __m256i step = _mm256_and_si256(
        _mm256_and_si256(_mm256_and_si256(_mm256_castps_si256(weak), below_ceiling), moving),
        _mm256_set1_epi32(1));
    const __m256i next_word = _mm256_add_epi32(word, step);  // the tier is the low byte
    const __m256i full =
        _mm256_cmpgt_epi32(_mm256_add_epi32(tier, step), _mm256_set1_epi32(kRemovalTier - 1));

    const __m256 moving_mask = _mm256_castsi256_ps(moving);
    const __m256 next_weight =
        _mm256_or_ps(_mm256_and_ps(moving_mask, _mm256_and_ps(raw, keep)),
                     _mm256_andnot_ps(moving_mask, weight));
    const __m256 next = _mm256_castsi256_ps(next_word);
    _mm256_storeu_ps(state_lanes, _mm256_unpacklo_ps(next_weight, next));
    _mm256_storeu_ps(state_lanes + 8, _mm256_unpackhi_ps(next_weight, next));

    const __m256 faded =
        _mm256_andnot_ps(keep, _mm256_and_ps(moving_mask, _mm256_castsi256_ps(full)));
    return static_cast<std::uint32_t>(
        std::popcount(static_cast<unsigned>(_mm256_movemask_ps(faded))));
}

__attribute__((target("avx2"))) std::uint64_t decay_avx2(const EntryColumns& columns,
                                                         std::uint32_t extent,
                                                         float decay_rate) noexcept {
    const __m256 rate = _mm256_set1_ps(decay_rate);
    std::uint64_t faded = 0;
    std::uint32_t slot = 0;
    for (; slot + 8 <= fetch_end(extent); slot += 8) {
        fetch_ahead(columns, slot);
        faded += decay_eight(columns.state + slot, columns.strength + slot, rate);
    }
    for (; slot + 8 <= extent; slot += 8)
        faded += decay_eight(columns.state + slot, columns.strength + slot, rate);
    return faded + decay_scalar(columns, slot, extent, decay_rate);
}

// count_four, eight slots wide.
__attribute__((target("avx2"))) inline std::uint32_t count_eight(const EntryColumns& columns,
                                                                 std::uint32_t slot,
                                                                 __m256 rate) noexcept {
    const auto* const lanes = reinterpret_cast<const float*>(columns.state + slot);
    const __m256 state0 = _mm256_loadu_ps(lanes);
    const __m256 state1 = _mm256_loadu_ps(lanes + 8);
    const __m256i word =
        _mm256_castps_si256(_mm256_shuffle_ps(state0, state1, _MM_SHUFFLE(3, 1, 3, 1)));
    // may_fade_four, eight lanes wide.
    const __m256i low = _mm256_and_si256(word, _mm256_set1_epi32(0xFFFF));
    const __m256i may_fade =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(low, _mm256_set1_epi32(0xFF)),
                            _mm256_cmpgt_epi32(low, _mm256_set1_epi32(kRemovalTier - 2)));
    const auto candidates =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(may_fade)));
    const auto* const strength_lanes =
        reinterpret_cast<const float*>(columns.strength + slot);
    const __m256 strength0 = _mm256_loadu_ps(strength_lanes);
    const __m256 strength1 = _mm256_loadu_ps(strength_lanes + 8);
    const __m256 weight = _mm256_shuffle_ps(state0, state1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 salience =
        _mm256_shuffle_ps(strength0, strength1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 resistance =
        _mm256_shuffle_ps(strength0, strength1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 floored = _mm256_max_ps(salience, _mm256_set1_ps(kSalienceFloor));
    const __m256 loss = _mm256_div_ps(rate, _mm256_mul_ps(floored, resistance));
    const __m256 raw = _mm256_sub_ps(weight, loss);
    const auto at_floor = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_cmp_ps(raw, _mm256_set1_ps(kWeightFloor), _CMP_NGT_UQ)));
    return static_cast<std::uint32_t>(std::popcount(candidates & at_floor));
}

__attribute__((target("avx2"))) std::uint64_t count_avx2(const EntryColumns& columns,
                                                         std::uint32_t extent,
                                                         float decay_rate) noexcept {
    const __m256 rate = _mm256_set1_ps(decay_rate);
    std::uint64_t faded = 0;
    std::uint32_t slot = 0;
    for (; slot + 8 <= fetch_end(extent); slot += 8) {
        fetch_ahead(columns, slot);
        faded += count_eight(columns, slot, rate);
    }
    for (; slot + 8 <= extent; slot += 8) faded += count_eight(columns, slot, rate);
    return faded + count_scalar(columns, slot, extent, decay_rate);
}

#endif  // CORTEXA_DECAY_X86

std::uint64_t decay_slots(const EntryColumns& columns, std::uint32_t extent, float decay_rate,
                          [[maybe_unused]] DecayPath path) noexcept {
#if CORTEXA_DECAY_X86
    if (path == DecayPath::avx2) return decay_avx2(columns, extent, decay_rate);
    if (path == DecayPath::sse2) return decay_sse2(columns, extent, decay_rate);
#endif
    return decay_scalar(columns, 0, extent, decay_rate);
}

// The same test on an entry that has just been decayed: it has faded exactly
// when it now holds weight 0 at a full tier (landmarks were not decayed and
// never fade).
inline bool has_faded(const EntryState& state) noexcept {
    return state.is_landmark == 0 && state.weight == kWeightFloor &&
           state.latency_tier >= kRemovalTier;
}

// Marks, one bit a slot, the slots whose entry has faded in the pass just
// made: the pruning pass goes through the keys in id order, and their runs
// lie all over the arena, so asking each run's states whether one faded
// waits on memory once a key, while the marks of a million slots fit in
// 128 KiB.
void mark_faded_scalar(const EntryColumns& columns, std::uint32_t extent,
                       std::uint64_t* marks) noexcept {
    for (std::uint32_t word = 0; word < (extent + 63) / 64; ++word) {
        std::uint64_t bits = 0;
        const std::uint32_t begin = word * 64;
        const std::uint32_t end = extent - begin < 64 ? extent : begin + 64;
        for (std::uint32_t slot = begin; slot < end; ++slot)
            bits |= static_cast<std::uint64_t>(has_faded(columns.state[slot])) << (slot - begin);
        marks[word] = bits;
    }
}

#if CORTEXA_DECAY_X86
// has_faded on four slots: weight +0 or -0, and the word's low 16 bits (tier,
// and the landmark flag above it) in 10..255.
inline unsigned faded_four(const EntryState* state) noexcept {
    const auto* const lanes = reinterpret_cast<const float*>(state);
    const __m128 state01 = _mm_loadu_ps(lanes);
    const __m128 state23 = _mm_loadu_ps(lanes + 4);
    const __m128 weight = _mm_shuffle_ps(state01, state23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i low = _mm_and_si128(
        _mm_castps_si128(_mm_shuffle_ps(state01, state23, _MM_SHUFFLE(3, 1, 3, 1))),
        _mm_set1_epi32(0xFFFF));
    const __m128i full =
        _mm_andnot_si128(_mm_cmpgt_epi32(low, _mm_set1_epi32(0xFF)),
                         _mm_cmpgt_epi32(low, _mm_set1_epi32(kRemovalTier - 1)));
    const __m128 zero = _mm_cmpeq_ps(weight, _mm_set1_ps(kWeightFloor));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(zero, _mm_castsi128_ps(full))));
}

void mark_faded_sse2(const EntryColumns& columns, std::uint32_t extent,
                     std::uint64_t* marks) noexcept {
    const std::uint32_t whole = extent / 64;
    for (std::uint32_t word = 0; word < whole; ++word) {
        std::uint64_t bits = 0;
        for (std::uint32_t group = 0; group < 16; ++group)
            bits |= static_cast<std::uint64_t>(faded_four(columns.state + word * 64 + group * 4))
                    << (group * 4);
        marks[word] = bits;
    }
    if (whole * 64 == extent) return;
    std::uint64_t bits = 0;
    for (std::uint32_t slot = whole * 64; slot < extent; ++slot)
        bits |= static_cast<std::uint64_t>(has_faded(columns.state[slot])) << (slot % 64);
    marks[whole] = bits;
}
#endif

// Whether any of the `count` slots from `begin` on is marked.
bool any_marked(const std::uint64_t* marks, std::uint32_t begin, std::uint32_t count) noexcept {
    std::uint32_t slot = begin;
    const std::uint32_t end = begin + count;
    while (slot < end) {
        const std::uint32_t bit = slot % 64;
        const std::uint32_t span = end - slot < 64 - bit ? end - slot : 64 - bit;
        const std::uint64_t field = span == 64 ? ~0ull : ((1ull << span) - 1) << bit;
        if ((marks[slot / 64] & field) != 0) return true;
        slot += span;
    }
    return false;
}

}  // namespace

bool decay_path_supported(DecayPath path) noexcept {
    switch (path) {
    case DecayPath::scalar:
        return true;
#if CORTEXA_DECAY_X86
    case DecayPath::sse2:
        return true;
    case DecayPath::avx2:
        return __builtin_cpu_supports("avx2") != 0;
#endif
    default:
        return false;
    }
}

DecayPath widest_decay_path() noexcept {
#if CORTEXA_DECAY_X86
    static const DecayPath widest =
        decay_path_supported(DecayPath::avx2) ? DecayPath::avx2 : DecayPath::sse2;
    return widest;
#else
    return DecayPath::scalar;
#endif
}

std::uint64_t count_faded(const AdjacencyStore& adj, float decay_rate,
                          [[maybe_unused]] DecayPath path) noexcept {
    const EntryColumns& columns = adj.columns();
    const std::uint32_t extent = adj.slot_extent();
#if CORTEXA_DECAY_X86
    if (path == DecayPath::avx2) return count_avx2(columns, extent, decay_rate);
    if (path == DecayPath::sse2) return count_sse2(columns, extent, decay_rate);
#endif
    return count_scalar(columns, 0, extent, decay_rate);
}

std::uint64_t count_faded(const AdjacencyStore& adj, float decay_rate) noexcept {
    return count_faded(adj, decay_rate, widest_decay_path());
}

std::uint64_t decay_and_prune(AdjacencyStore& adj, float decay_rate, DecayPath path) noexcept {
    // One pass over every slot of the arena, in memory order: entries are
    // independent, and slots that hold none are marked as landmarks.
    const EntryColumns& columns = adj.columns();
    const std::uint64_t faded = decay_slots(columns, adj.slot_extent(), decay_rate, path);
    if (faded == 0 && adj.empty_key_count() == 0) return 0;

    // Then, in the order of the keys, the faded entries go (the last entry
    // of a run moves into each gap, which is looked at again), and with them
    // every key left without entries.
    // Without room for the marks every run is looked at.
    const std::uint32_t extent = adj.slot_extent();
    const std::unique_ptr<std::uint64_t[]> marks(faded == 0 ? nullptr
                                                 : new (std::nothrow)
                                                       std::uint64_t[(extent + 63) / 64]);
    if (marks) {
#if CORTEXA_DECAY_X86
        if (path != DecayPath::scalar)
            mark_faded_sse2(columns, extent, marks.get());
        else
#endif
            mark_faded_scalar(columns, extent, marks.get());
    }
    std::uint64_t left = faded;
    std::uint64_t removed = 0;
    adj.for_each_run([&](NameId id, std::uint32_t begin, std::uint32_t size) {
        if (left == 0 && adj.empty_key_count() == 0) return;
        // Removals move entries only within their own run, so the marks of
        // the runs still to come hold.
        if (size != 0 && marks && !any_marked(marks.get(), begin, size)) return;
        for (std::uint32_t position = 0; position < size && left != 0;) {
            if (!has_faded(columns.state[begin + position])) {
                ++position;
                continue;
            }
            adj.remove_entry(id, position);  // never moves the run
            ++removed;
            --left;
            --size;
        }
        if (size == 0) adj.remove_key(id);
    });
    adj.compact_after_removals();
    return removed;
}

std::uint64_t decay_and_prune(AdjacencyStore& adj, float decay_rate) noexcept {
    return decay_and_prune(adj, decay_rate, widest_decay_path());
}

}  // namespace cortexa
