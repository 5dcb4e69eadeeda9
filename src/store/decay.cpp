#include "store/decay.hpp"

#include <bit>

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

// The same test on an entry that has just been decayed: it has faded exactly
// when it now holds weight 0 at a full tier (landmarks were not decayed and
// never fade).
inline bool has_faded(const EntryState& state) noexcept {
    return state.is_landmark == 0 && state.weight == kWeightFloor &&
           state.latency_tier >= kRemovalTier;
}

}  // namespace

std::uint64_t decay_and_prune(AdjacencyStore& adj, float decay_rate) noexcept {
    // One pass over every slot of the arena, in memory order: entries are
    // independent, and slots that hold none are marked as landmarks.
    const EntryColumns& columns = adj.columns();
    const std::uint32_t extent = adj.slot_extent();
    std::uint64_t faded = 0;
    for (std::uint32_t slot = 0; slot < extent; ++slot)
        faded += decay_slot(columns.state[slot], columns.strength[slot], decay_rate);
    if (faded == 0 && adj.empty_key_count() == 0) return 0;

    // Then, in the order of the keys, the faded entries go (the last entry
    // of a run moves into each gap, which is looked at again), and with them
    // every key left without entries.
    std::uint64_t left = faded;
    std::uint64_t removed = 0;
    adj.for_each_run([&](NameId id, std::uint32_t begin, std::uint32_t size) {
        if (left == 0 && adj.empty_key_count() == 0) return;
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
    // A pass that took many entries away leaves room behind in their runs.
    if (adj.slot_extent() > 2 * adj.entry_count() + 4096) adj.compact();
    return removed;
}

}  // namespace cortexa
