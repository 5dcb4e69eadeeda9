// The index of positions in a large run: insertion, lookup, removal, growth.
#include "store/position_index.hpp"

#include <algorithm>
#include <bit>
#include <new>

namespace cortexa {

void PositionIndex::rebuild(const NameId* targets, std::uint32_t size, std::uint32_t count) {
    const std::uint64_t slot_count =
        std::bit_ceil(std::max<std::uint64_t>(count + count / 2ull, 32));
    if (slot_count > (std::uint64_t{1} << 31)) throw std::bad_alloc();
    std::unique_ptr<std::uint32_t[]> slots(new std::uint32_t[slot_count]);  // may throw
    std::fill_n(slots.get(), slot_count, kEmptySlot);
    slots_ = std::move(slots);
    mask_ = static_cast<std::uint32_t>(slot_count - 1);
    for (std::uint32_t i = 0; i < size; ++i) insert(targets, i);
}

void PositionIndex::erase_and_move(const NameId* targets, NameId target, std::uint32_t position,
                                   std::uint32_t last) noexcept {
    // Linear probing without tombstones: after emptying a slot, later members
    // of its probe run shift back so that every lookup still finds its entry.
    std::uint32_t hole = slot_of(targets, target);
    for (std::uint32_t slot = (hole + 1) & mask_; slots_[slot] != kEmptySlot;
         slot = (slot + 1) & mask_) {
        const std::uint32_t home = home_slot(targets[slots_[slot]]);
        // The entry may move into the hole unless its home lies cyclically
        // in (hole, slot].
        const bool home_after_hole =
            ((home - hole) & mask_) <= ((slot - hole) & mask_) && home != hole;
        if (!home_after_hole) {
            slots_[hole] = slots_[slot];
            hole = slot;
        }
    }
    slots_[hole] = kEmptySlot;
    if (position != last) slots_[slot_of(targets, targets[last])] = position;
}

}  // namespace cortexa
