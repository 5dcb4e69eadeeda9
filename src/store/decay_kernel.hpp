// Decay's rule over one group of lanes and the loops that carry it over the
// arena, written once: decay.cpp includes this file once per instruction set,
// inside a namespace that names the lane type `Lanes` and the one-lane
// namespace `plain`, which finishes the slots after the last whole group.
// (No include guard, on purpose.)

using Floats = Lanes::Floats;
using Words = Lanes::Words;
constexpr std::uint32_t kWidth = Lanes::width;

// The weight a pass leaves before its floor: three separate roundings, in
// this order, which the stored weights depend on.
inline Floats decayed_weight(Floats weight, const EntryStrength* strength, Floats rate) noexcept {
    const auto [salience, resistance] = Lanes::load_strength(strength);
    const Floats floored = Lanes::max_or_floor(salience, Lanes::floats(kDecaySalienceFloor));
    return Lanes::sub(weight, Lanes::div(rate, Lanes::mul(floored, resistance)));
}

// Lanes whose word's low 16 bits (the tier, and the landmark flag above it)
// lie in `lowest`..255: entries, no landmarks, at that tier or above.
inline Words unmarked_at_tier(Words word, std::uint32_t lowest) noexcept {
    const Words low = Lanes::both(word, Lanes::words(0xFFFF));
    return Lanes::and_not(Lanes::greater_words(low, Lanes::words(0xFF)),
                          Lanes::greater_words(low, Lanes::words(lowest - 1)));
}

// Decays the group of entries from `slot` on in place and returns how many
// faded for good: weight 0 after a full run of weak passes. A landmark (which
// every slot holding no entry is marked as) is left as it is. Written without
// branches: whether an entry is weak follows no pattern a processor could
// predict.
struct DecayGroup {
    static std::uint32_t run(const EntryColumns& columns, std::uint32_t slot,
                             Floats rate) noexcept {
        const auto [weight, word] = Lanes::load_state(columns.state + slot);
        const Floats raw = decayed_weight(weight, columns.strength + slot, rate);
        // A NaN fails the test and lands on the floor (+0) too.
        const Words keep = Lanes::greater(raw, Lanes::floats(kDecayWeightFloor));
        // Asked of the weight before its floor, which answers the same (the
        // floor lies below the threshold, and NaN counts as weak).
        const Words weak = Lanes::not_at_least(raw, Lanes::floats(kDecayWeakThreshold));

        const Words byte = Lanes::words(0xFF);
        const Words tier = Lanes::both(word, byte);
        const Words moving =
            Lanes::equal_words(Lanes::both(Lanes::shift_byte(word), byte), Lanes::words(0));
        const Words below_ceiling = Lanes::greater_words(Lanes::words(kDecayTierCeiling), tier);
        const Words step =
            Lanes::both(Lanes::both(Lanes::both(weak, below_ceiling), moving), Lanes::words(1));
        const Words next_word = Lanes::add(word, step);  // the tier is the low byte
        const Words full =
            Lanes::greater_words(Lanes::add(tier, step), Lanes::words(kDecayRemovalTier - 1));

        Lanes::store_state(columns.state + slot,
                           Lanes::select(moving, Lanes::keep(keep, raw), weight), next_word);
        return Lanes::count(Lanes::and_not(keep, Lanes::both(moving, full)));
    }
};

// How many of the group from `slot` on DecayGroup would fade, without
// writing: the pass floors the weight (a NaN too) and, since the floored
// weight is weak, lifts a tier one short of removal to the full one.
struct CountGroup {
    static std::uint32_t run(const EntryColumns& columns, std::uint32_t slot,
                             Floats rate) noexcept {
        const auto [weight, word] = Lanes::load_state(columns.state + slot);
        const Words may_fade = unmarked_at_tier(word, kDecayRemovalTier - 1);
        const Floats raw = decayed_weight(weight, columns.strength + slot, rate);
        const Words floored = Lanes::not_greater(raw, Lanes::floats(kDecayWeightFloor));
        return Lanes::count(Lanes::both(may_fade, floored));
    }
};

// One bit a slot, in slot order, for the entries of the group from `slot` on
// that a pass just made has faded: weight ±0 at a full tier.
inline unsigned faded_bits(const EntryState* state) noexcept {
    const auto [weight, word] = Lanes::load_state(state);
    const Words zero = Lanes::equal(weight, Lanes::floats(kDecayWeightFloor));
    return Lanes::slot_bits(Lanes::both(zero, unmarked_at_tier(word, kDecayRemovalTier)));
}

// How far ahead of a pass its columns are fetched: 512 slots, 4 KiB of each
// column. The processor's own prefetcher follows both streams, but not far
// enough ahead once the arena outgrows the caches. The pass stops fetching
// that many slots before its end, so it never points past the columns.
constexpr std::uint32_t kFetchAhead = 512;

// Runs Group over the whole groups in [begin, end) and returns the sum of
// what it answers; the slots past the last whole group are left.
template <class Group>
std::uint64_t sweep(const EntryColumns& columns, std::uint32_t begin, std::uint32_t end,
                    float decay_rate) noexcept {
    const Floats rate = Lanes::floats(decay_rate);
    const std::uint32_t fetching_end = end > kFetchAhead ? end - kFetchAhead : 0;
    std::uint64_t total = 0;
    std::uint32_t slot = begin;
    for (; slot + kWidth <= fetching_end; slot += kWidth) {
        __builtin_prefetch(columns.state + slot + kFetchAhead, 0, 3);
        __builtin_prefetch(columns.strength + slot + kFetchAhead, 0, 3);
        total += Group::run(columns, slot, rate);
    }
    for (; slot + kWidth <= end; slot += kWidth) total += Group::run(columns, slot, rate);
    return total;
}

// Group over every slot below `extent`, the last few one at a time.
template <class Group, class PlainGroup>
std::uint64_t sweep_all(const EntryColumns& columns, std::uint32_t extent,
                        float decay_rate) noexcept {
    const std::uint32_t grouped = extent - extent % kWidth;
    return sweep<Group>(columns, 0, grouped, decay_rate) +
           plain::template sweep<PlainGroup>(columns, grouped, extent, decay_rate);
}

std::uint64_t decay_slots(const EntryColumns& columns, std::uint32_t extent,
                          float decay_rate) noexcept {
    return sweep_all<DecayGroup, plain::DecayGroup>(columns, extent, decay_rate);
}

std::uint64_t count_slots(const EntryColumns& columns, std::uint32_t extent,
                          float decay_rate) noexcept {
    return sweep_all<CountGroup, plain::CountGroup>(columns, extent, decay_rate);
}

// Marks, one bit a slot in words of 64, the slots whose entry has faded in
// the pass just made.
void mark_faded(const EntryColumns& columns, std::uint32_t extent, std::uint64_t* marks) noexcept {
    const std::uint32_t whole = extent / 64;
    for (std::uint32_t word = 0; word < whole; ++word) {
        std::uint64_t bits = 0;
        for (std::uint32_t group = 0; group < 64; group += kWidth)
            bits |= static_cast<std::uint64_t>(faded_bits(columns.state + word * 64 + group))
                    << group;
        marks[word] = bits;
    }
    if (whole * 64 == extent) return;
    std::uint64_t bits = 0;
    for (std::uint32_t slot = whole * 64; slot < extent; ++slot)
        bits |= static_cast<std::uint64_t>(plain::faded_bits(columns.state + slot)) << (slot % 64);
    marks[whole] = bits;
}

constexpr DecayFunctions kFunctions{decay_slots, count_slots, mark_faded};
