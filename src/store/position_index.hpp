// An open-addressing index of the positions in one large run, by target id.
#pragma once

#include <cstdint>
#include <memory>

#include "store/name_table.hpp"

namespace cortexa {

// An open-addressing index of the positions in one large run of entries, by
// target id (4 bytes a slot, linear probing, load at most 3/4, deletion by
// backward shift). It stores positions relative to the run, so it survives
// the run's moves in the arena; every call is given the run's targets.
class PositionIndex {
public:
    static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

    // Position of `target`, or kEmptySlot.
    std::uint32_t find(const NameId* targets, NameId target) const noexcept {
        return slots_[slot_of(targets, target)];
    }

    // Starts loading the slot where a search for `target` begins. Only a hint.
    [[gnu::always_inline]] void prefetch(NameId target) const noexcept {
        __builtin_prefetch(slots_.get() + home_slot(target));
    }

    // Whether `count` entries would crowd the index past its load bound.
    bool crowded(std::uint32_t count) const noexcept {
        return slots_ == nullptr || std::uint64_t{count} * 4 > (mask_ + std::uint64_t{1}) * 3;
    }

    // Builds the index afresh over `size` entries with room for `count`.
    // Strong guarantee: on an exception the index is unchanged.
    void rebuild(const NameId* targets, std::uint32_t size, std::uint32_t count);

    void insert(const NameId* targets, std::uint32_t position) noexcept {
        slots_[slot_of(targets, targets[position])] = position;
    }

    // Forgets `target`, then records that the entry at `last` moves to
    // `position` (the caller's removal moves the last entry into the gap).
    void erase_and_move(const NameId* targets, NameId target, std::uint32_t position,
                        std::uint32_t last) noexcept;

    void clear() noexcept {
        slots_.reset();
        mask_ = 0;
    }
    bool empty() const noexcept { return slots_ == nullptr; }
    std::size_t allocated_bytes() const noexcept {
        return slots_ ? (mask_ + std::size_t{1}) * sizeof(std::uint32_t) : 0;
    }

private:
    std::uint32_t home_slot(NameId target) const noexcept {
        // Fibonacci hashing: ids are dense and sequential, the multiply spreads them.
        return static_cast<std::uint32_t>((target * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }
    std::uint32_t slot_of(const NameId* targets, NameId target) const noexcept {
        for (std::uint32_t slot = home_slot(target);; slot = (slot + 1) & mask_) {
            const std::uint32_t position = slots_[slot];
            if (position == kEmptySlot || targets[position] == target) return slot;
        }
    }

    std::unique_ptr<std::uint32_t[]> slots_;
    std::uint32_t mask_ = 0;  // slot count - 1
};

}  // namespace cortexa
