#pragma once

#include <cstdint>

#include "store/name_table.hpp"

namespace cortexa {

// One directed entry as a whole value: what an insertion starts from.
struct MemoryEdge {
    float weight = 0.0f;
    std::uint8_t latency_tier = 0;
    float decay_resistance = 1.0f;
    NameId project_id = kNoName;
    std::uint64_t last_strengthened = 0;
    std::uint64_t created_at = 0;
    bool is_landmark = false;
    float salience = 0.5f;
    std::uint32_t retrieval_count = 0;
    std::uint32_t useful_count = 0;
};

// The entries of every concept, one array per field, all indexed by the
// same slot. A walk reads only the columns it needs: finding a neighbour
// scans targets alone, decay reads five narrow columns, and the times and
// counters that only bookkeeping touches stay out of the walks' way.
//
// The landmark flag is a byte rather than a bool so that slots holding no
// entry (which the arena keeps marked as landmarks) are never read as a bool.
struct EntryColumns {
    NameId* target = nullptr;
    NameId* project = nullptr;
    float* weight = nullptr;
    float* salience = nullptr;
    float* decay_resistance = nullptr;
    std::uint8_t* latency_tier = nullptr;
    std::uint8_t* is_landmark = nullptr;
    std::uint64_t* last_strengthened = nullptr;
    std::uint64_t* created_at = nullptr;
    std::uint32_t* retrieval_count = nullptr;
    std::uint32_t* useful_count = nullptr;
};

// Bytes of one slot across all columns.
inline constexpr std::size_t kSlotBytes = 2 * sizeof(NameId) + 3 * sizeof(float) + 2 +
                                          2 * sizeof(std::uint64_t) + 2 * sizeof(std::uint32_t);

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
    float& weight() const noexcept { return columns_->weight[slot_]; }
    float& salience() const noexcept { return columns_->salience[slot_]; }
    float& decay_resistance() const noexcept { return columns_->decay_resistance[slot_]; }
    std::uint8_t& latency_tier() const noexcept { return columns_->latency_tier[slot_]; }
    bool is_landmark() const noexcept { return columns_->is_landmark[slot_] != 0; }
    void set_landmark() const noexcept { columns_->is_landmark[slot_] = 1; }
    std::uint64_t& last_strengthened() const noexcept {
        return columns_->last_strengthened[slot_];
    }
    std::uint64_t created_at() const noexcept { return columns_->created_at[slot_]; }
    std::uint32_t& retrieval_count() const noexcept { return columns_->retrieval_count[slot_]; }
    std::uint32_t& useful_count() const noexcept { return columns_->useful_count[slot_]; }

    // Where the entry's bookkeeping lives, for prefetch hints.
    const void* last_strengthened_address() const noexcept {
        return columns_->last_strengthened + slot_;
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

private:
    EdgeRef ref_;
};

}  // namespace cortexa
