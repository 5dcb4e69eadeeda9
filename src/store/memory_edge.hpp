// The entry: as a whole value, and as the records its columns hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/memory_rules.hpp"
#include "store/name_table.hpp"

namespace cortexa {

// One directed entry as a whole value: what an insertion starts from.
struct MemoryEdge {
    float weight = 0.0f;
    std::uint8_t latency_tier = 0;
    float decay_resistance = 1.0f;
    NameId project_id = kNoName;
    std::uint64_t last_strengthened = 0;
    std::uint64_t created_at = kDefaultTime;
    bool is_landmark = kDefaultLandmark;
    float salience = kDefaultSalience;
    std::uint32_t retrieval_count = 0;
    std::uint32_t useful_count = 0;
};

// What decay changes of an entry, in one 8-byte record: the weight, the
// latency tier and the landmark flag (a byte, so that a slot holding no
// entry, which the arena marks as a landmark, is never read as a bool).
// `free_marks` is the arena's: it marks the first and the last slot of a
// free block, so that a block given back can find free neighbours to merge
// with; it is 0 in every slot of a run, and no pass over entries changes it.
struct EntryState {
    float weight;
    std::uint8_t latency_tier;
    std::uint8_t is_landmark;
    std::uint16_t free_marks;
};

// What decay and spreading read beside the state.
struct EntryStrength {
    float salience;
    float decay_resistance;
};

// The bookkeeping that only feedback and documents touch. The time of the
// last strengthening has a column of its own: spreading asks it of every
// strong entry it crosses, and a third of a cache line per entry is all that
// walk should have to wait for.
struct EntryBook {
    std::uint64_t created_at;
    std::uint32_t retrieval_count;
    std::uint32_t useful_count;
};

static_assert(sizeof(EntryState) == 8 && sizeof(EntryStrength) == 8 && sizeof(EntryBook) == 16);

// The entries of every concept in columns grouped by use, all indexed by the
// same slot. Finding a neighbour scans the targets alone (16 to a cache
// line); decay streams through the states and strengths only; spreading
// reads targets, projects, states, strengths and the times of the last
// strengthening; the books stay out of the walks' way.
struct EntryColumns {
    NameId* target = nullptr;
    NameId* project = nullptr;
    EntryState* state = nullptr;
    EntryStrength* strength = nullptr;
    std::uint64_t* last_strengthened = nullptr;
    EntryBook* book = nullptr;
};

// Bytes of one slot across all columns.
inline constexpr std::size_t kSlotBytes = 2 * sizeof(NameId) + sizeof(EntryState) +
                                          sizeof(EntryStrength) + sizeof(std::uint64_t) +
                                          sizeof(EntryBook);

// One stored entry, changed in place. It names the columns and a slot, so it
// stays valid while the columns grow, until its entry moves (a removal in
// its concept, the concept's growth, or a compaction).
class EdgeRef {
public:
    EdgeRef() noexcept = default;
    EdgeRef(const EntryColumns* columns, std::uint32_t slot) noexcept
        : columns_(columns), slot_(slot) {}
    explicit operator bool() const noexcept { return columns_ != nullptr; }

    NameId target() const noexcept { return columns_->target[slot_]; }
    NameId project_id() const noexcept { return columns_->project[slot_]; }
    float& weight() const noexcept { return columns_->state[slot_].weight; }
    float& salience() const noexcept { return columns_->strength[slot_].salience; }
    float& decay_resistance() const noexcept { return columns_->strength[slot_].decay_resistance; }
    std::uint8_t& latency_tier() const noexcept { return columns_->state[slot_].latency_tier; }
    bool is_landmark() const noexcept { return columns_->state[slot_].is_landmark != 0; }
    void set_landmark() const noexcept { columns_->state[slot_].is_landmark = 1; }
    // Puts back a flag as it was (taking back a change that set it).
    void set_landmark(bool on) const noexcept { columns_->state[slot_].is_landmark = on ? 1 : 0; }
    std::uint64_t& last_strengthened() const noexcept { return columns_->last_strengthened[slot_]; }
    std::uint64_t created_at() const noexcept { return columns_->book[slot_].created_at; }
    std::uint32_t& retrieval_count() const noexcept {
        return columns_->book[slot_].retrieval_count;
    }
    std::uint32_t& useful_count() const noexcept { return columns_->book[slot_].useful_count; }

    // Where the entry's time of last strengthening lives, for prefetch hints.
    const void* strengthened_address() const noexcept {
        return columns_->last_strengthened + slot_;
    }

    // Starts loading, for writing, the fields an upsert changes. Only a
    // hint. (Always inlined: GCC drops calls to a function that does
    // nothing but prefetch.)
    [[gnu::always_inline]] void prefetch_update() const noexcept {
        __builtin_prefetch(columns_->state + slot_, 1);
        __builtin_prefetch(columns_->strength + slot_, 1);
    }

private:
    const EntryColumns* columns_ = nullptr;
    std::uint32_t slot_ = 0;
};

// The same entry, read only.
class ConstEdgeRef {
public:
    ConstEdgeRef() noexcept = default;
    ConstEdgeRef(const EntryColumns* columns, std::uint32_t slot) noexcept : ref_(columns, slot) {}
    ConstEdgeRef(const EdgeRef& other) noexcept : ref_(other) {}  // NOLINT: implicit on purpose
    explicit operator bool() const noexcept { return static_cast<bool>(ref_); }

    NameId target() const noexcept { return ref_.target(); }
    NameId project_id() const noexcept { return ref_.project_id(); }
    float weight() const noexcept { return ref_.weight(); }
    float salience() const noexcept { return ref_.salience(); }
    float decay_resistance() const noexcept { return ref_.decay_resistance(); }
    std::uint8_t latency_tier() const noexcept { return ref_.latency_tier(); }
    bool is_landmark() const noexcept { return ref_.is_landmark(); }
    std::uint64_t last_strengthened() const noexcept { return ref_.last_strengthened(); }
    std::uint64_t created_at() const noexcept { return ref_.created_at(); }
    std::uint32_t retrieval_count() const noexcept { return ref_.retrieval_count(); }
    std::uint32_t useful_count() const noexcept { return ref_.useful_count(); }
    const void* strengthened_address() const noexcept { return ref_.strengthened_address(); }

private:
    EdgeRef ref_;
};

}  // namespace cortexa
