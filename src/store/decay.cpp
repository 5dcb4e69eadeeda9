#include "store/decay.hpp"

#include <array>
#include <bit>

#include "store/float_math.hpp"

namespace cortexa {
namespace {

constexpr float kSalienceFloor = 0.1f;
constexpr float kWeightFloor = 0.0f;
constexpr float kWeakThreshold = 0.1f;
constexpr std::uint8_t kTierCeiling = 10;
constexpr std::uint8_t kRemovalTier = 10;

// Decays one entry in place. Returns true when the entry has faded for good:
// weight 0 after a full run of weak passes.
//
// Written without branches on the weight: whether an entry is weak follows no
// pattern the processor could predict.
// The weight after one pass, before the floor.
inline float decayed_weight(const EdgeHot& edge, float decay_rate) noexcept {
    // Three separate roundings, in this order: the stored weights depend on it.
    const float salience = max_or_bound(edge.salience, kSalienceFloor);
    const float divisor = salience * edge.decay_resistance;
    const float loss = decay_rate / divisor;
    return edge.weight - loss;
}

inline bool decay_entry(EdgeHot& edge, float decay_rate) noexcept {
    if (edge.is_landmark) return false;
    const float raw = decayed_weight(edge, decay_rate);
    // A NaN fails the test and lands on the floor (+0) too. Selected by a
    // mask: left a choice, the compiler branches here.
    const std::uint32_t keep = 0u - static_cast<std::uint32_t>(raw > kWeightFloor);
    edge.weight = std::bit_cast<float>(std::bit_cast<std::uint32_t>(raw) & keep);
    // weight < 0.1 asked of the value before the floor, which answers the
    // same (the floor lies below 0.1, and NaN counts as weak); asked of the
    // floored weight it would tempt the compiler into a branch.
    const bool weak = !(raw >= kWeakThreshold);
    edge.latency_tier =
        static_cast<std::uint8_t>(edge.latency_tier + (weak & (edge.latency_tier < kTierCeiling)));
    const std::uint32_t full = 0u - static_cast<std::uint32_t>(edge.latency_tier >= kRemovalTier);
    return (~keep & full) != 0;
}

// The same test on an entry that has just been decayed: a decayed entry has
// faded exactly when it now holds weight 0 at a full tier (landmarks were not
// decayed and never fade).
inline bool has_faded(const EdgeHot& edge) noexcept {
    return !edge.is_landmark && edge.weight == kWeightFloor && edge.latency_tier >= kRemovalTier;
}

// Removes the faded entries of one decayed map, and then its key if the map
// is left empty.
std::uint64_t remove_faded(AdjacencyStore& adj, NameId id) noexcept {
    NeighbourMap& map = *adj.neighbours(id);
    const EdgeHot* hot = map.hot().data();
    std::uint64_t removed = 0;
    std::uint32_t size = map.size();
    for (std::uint32_t position = 0; position < size;) {
        if (!has_faded(hot[position])) {
            ++position;
            continue;
        }
        // The last entry moves into this position: stay to look at it.
        // Removal never moves the buffer.
        adj.remove_entry(id, position);
        ++removed;
        --size;
    }
    if (size == 0) adj.remove_key(id);
    return removed;
}

// Keys waiting for their faded entries to be removed. Each removal releases
// the names of its entry, whose reference counts lie anywhere in memory; the
// decay asks for them to be loaded as it finds a faded entry, and the
// removal follows a few keys later, once they have arrived.
class PendingRemovals {
public:
    explicit PendingRemovals(AdjacencyStore& adj) noexcept : adj_(adj) {}

    void add(NameId id) noexcept {
        NameId& slot = keys_[next_++ % keys_.size()];
        if (slot != kNoName) removed_ += remove_faded(adj_, slot);
        slot = id;
    }

    std::uint64_t finish() noexcept {
        for (std::size_t i = 0; i < keys_.size(); ++i) add(kNoName);
        return removed_;
    }

private:
    AdjacencyStore& adj_;
    std::array<NameId, 4> keys_{kNoName, kNoName, kNoName, kNoName};
    std::size_t next_ = 0;
    std::uint64_t removed_ = 0;
};

}  // namespace

std::uint64_t count_faded(const AdjacencyStore& adj, float decay_rate) noexcept {
    std::uint64_t faded = 0;
    adj.for_each_key_prefetched([&](NameId, const NeighbourMap& map) {
        for (const EdgeHot& edge : map.hot()) {
            // What decay_entry decides, without writing: the pass floors the
            // weight (a NaN too) and, since the floored weight is weak, lifts
            // a tier of 9 to the full 10. Counted without branches, for the
            // reason decay_entry gives.
            const bool floored = !(decayed_weight(edge, decay_rate) > kWeightFloor);
            const bool full = edge.latency_tier >= kRemovalTier - 1;
            faded += static_cast<std::uint64_t>(floored & full & !edge.is_landmark);
        }
    });
    return faded;
}

std::uint64_t decay_and_prune(AdjacencyStore& adj, float decay_rate) noexcept {
    PendingRemovals pending(adj);
    // One walk over the keys. A key's map is final once its own entries are
    // decayed (entries are independent), so its faded entries, and then the
    // key if nothing is left, can go right after, without a second walk.
    adj.for_each_key_mutable([&](NameId id, NeighbourMap& map) {
        bool any_faded = false;
        const std::uint32_t size = map.size();
        EdgeHot* hot = map.hot().data();
        for (std::uint32_t position = 0; position < size; ++position) {
            if (decay_entry(hot[position], decay_rate)) {
                adj.prefetch_removal(id, position);
                any_faded = true;
            }
        }
        if (any_faded || size == 0) pending.add(id);
    });
    return pending.finish();
}

}  // namespace cortexa
