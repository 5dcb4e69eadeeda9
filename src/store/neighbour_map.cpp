/*
 * Keeps one concept's neighbour entries in a single buffer: `capacity_` hot parts, then
 * `capacity_` cold parts, so the cold array's offset changes whenever the capacity does. Small
 * maps are searched by a linear scan. Once more than kIndexThreshold entries are reserved, a
 * power-of-two array of slots maps each target to its position by linear probing. Callers reserve
 * first and then append, because the reserve calls are the only ones that allocate. Removal swaps
 * the last entry into the gap, repairs the index by backward shift, and drops the index once the
 * map is small again.
 */
#include "store/neighbour_map.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

namespace cortexa {
namespace {

// Equal to NeighbourMap::npos, so an empty slot returned by slot_of can be handed back by find as
// "not found".
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;
// Bytes one unit of capacity costs: a hot and a cold part.
constexpr std::size_t kEntryBytes = sizeof(EdgeHot) + sizeof(EdgeCold);

// Grow by half rather than double: most concepts have few neighbours, and
// doubling's slack would dominate their memory.
std::uint32_t grown_capacity(std::uint32_t capacity) {
    // Worked in 64 bits so the sum cannot wrap. For example, 0 becomes 2, 2 becomes 4, 4 becomes 6
    // and 10 becomes 15: the +2 floor stops small capacities from growing by one entry or by none.
    const std::uint64_t grown = std::max<std::uint64_t>(capacity + capacity / 2, capacity + 2);
    if (grown >= NeighbourMap::npos) throw std::bad_alloc();
    return static_cast<std::uint32_t>(grown);
}

}  // namespace

NeighbourMap::NeighbourMap(NeighbourMap&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      slots_(std::exchange(other.slots_, nullptr)),
      slot_mask_(std::exchange(other.slot_mask_, 0)) {}

NeighbourMap& NeighbourMap::operator=(NeighbourMap&& other) noexcept {
    if (this != &other) {
        // The self-move check matters here: without it this call would free the very buffers about
        // to be taken.
        release_memory();
        buffer_ = std::exchange(other.buffer_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        slots_ = std::exchange(other.slots_, nullptr);
        slot_mask_ = std::exchange(other.slot_mask_, 0);
    }
    return *this;
}

// Deleting a null pointer does nothing, so this also works on an empty or moved-from map; the
// zeroed fields leave the map reusable.
void NeighbourMap::release_memory() noexcept {
    ::operator delete(buffer_);
    delete[] slots_;
    buffer_ = nullptr;
    slots_ = nullptr;
    size_ = capacity_ = slot_mask_ = 0;
}

// Counts reserved capacity, not live entries, plus the index only while it exists.
std::size_t NeighbourMap::allocated_bytes() const noexcept {
    return capacity_ * kEntryBytes +
           (slots_ ? (slot_mask_ + std::size_t{1}) * sizeof(std::uint32_t) : 0);
}

// The slot count is a power of two, so masking with slot_mask_ keeps the result in range.
std::uint32_t NeighbourMap::home_slot(NameId target) const noexcept {
    // Fibonacci hashing: ids are dense and sequential, the multiply spreads them.
    return static_cast<std::uint32_t>((target * 0x9E3779B97F4A7C15ull) >> 32) & slot_mask_;
}

std::uint32_t NeighbourMap::slot_of(NameId target) const noexcept {
    const EdgeHot* hot = hot_data();
    // Ends because the index is kept at most 3/4 full, so an empty slot always exists. Returns
    // either the slot holding `target` or the empty slot where it would go; find, insert and erase
    // all rely on this.
    for (std::uint32_t slot = home_slot(target);; slot = (slot + 1) & slot_mask_) {
        const std::uint32_t position = slots_[slot];
        if (position == kEmptySlot || hot[position].target == target) return slot;
    }
}

std::uint32_t NeighbourMap::find(NameId target) const noexcept {
    if (slots_ != nullptr) return slots_[slot_of(target)];  // kEmptySlot is npos
    const EdgeHot* hot = hot_data();
    for (std::uint32_t i = 0; i < size_; ++i)
        if (hot[i].target == target) return i;
    return npos;
}

void NeighbourMap::rebuild_index(std::uint32_t slot_count) {
    auto* slots = new std::uint32_t[slot_count];  // may throw: nothing changed yet
    std::fill_n(slots, slot_count, kEmptySlot);
    delete[] slots_;
    slots_ = slots;
    slot_mask_ = slot_count - 1;
    // Positions are not changed; only their slots are recomputed for the new mask.
    for (std::uint32_t i = 0; i < size_; ++i) index_insert(i);
}

void NeighbourMap::reserve_one_more() {
    const std::uint32_t needed = size_ + 1;
    // The index first: if the buffer's allocation then fails, a larger index
    // over the same entries is still a valid index.
    reserve_index(needed);
    if (needed > capacity_) reallocate(grown_capacity(capacity_));
}

void NeighbourMap::reserve(std::uint32_t count) {
    // npos is reserved to mean "not found", so no position may reach it.
    if (count >= npos) throw std::bad_alloc();
    reserve_index(count);  // first, as in reserve_one_more
    if (count > capacity_) reallocate(count);
}

void NeighbourMap::reserve_index(std::uint32_t needed) {
    if (needed <= kIndexThreshold) return;
    // Example: 32 slots hold 24 entries; a 25th makes 100 > 96, so it is crowded. The new count is
    // bit_ceil(max(37, 32)) = 64. The first index, at 17 entries, gets max(25, 32) = 32 slots.
    const bool crowded =
        slots_ == nullptr || std::uint64_t{needed} * 4 > (slot_mask_ + std::uint64_t{1}) * 3;
    if (!crowded) return;
    const std::uint64_t slot_count =
        std::bit_ceil(std::max<std::uint64_t>(needed + needed / 2ull, 32));
    // Keeps the slot count, and therefore the mask, within 32 bits.
    if (slot_count > (std::uint64_t{1} << 31)) throw std::bad_alloc();
    rebuild_index(static_cast<std::uint32_t>(slot_count));
}

void NeighbourMap::reallocate(std::uint32_t capacity) {
    // The new buffer is allocated before the old one is touched, so a throw leaves the map
    // unchanged. The cold parts are copied to their new offset, capacity * sizeof(EdgeHot), read
    // from the old cold_data() while buffer_ and capacity_ still describe the old layout.
    auto* buffer = static_cast<std::byte*>(::operator new(capacity* kEntryBytes));
    if (size_ > 0) {
        std::memcpy(buffer, hot_data(), size_ * sizeof(EdgeHot));
        std::memcpy(buffer + capacity * sizeof(EdgeHot), cold_data(), size_ * sizeof(EdgeCold));
    }
    ::operator delete(buffer_);
    buffer_ = buffer;
    capacity_ = capacity;
}

std::uint32_t NeighbourMap::append(const EdgeHot& hot, const EdgeCold& cold) noexcept {
    // Only checked in debug builds. In release, a missing reserve writes out of bounds, and a
    // duplicate target leaves two entries that one lookup cannot tell apart.
    assert(size_ < capacity_ && find(hot.target) == npos);
    const std::uint32_t position = size_++;
    hot_data()[position] = hot;
    cold_data()[position] = cold;
    if (slots_ != nullptr) index_insert(position);
    return position;
}

void NeighbourMap::index_insert(std::uint32_t position) noexcept {
    // The target is absent, so slot_of returns the first empty slot on its probe run.
    slots_[slot_of(hot_data()[position].target)] = position;
}

// Linear probing without tombstones: after emptying a slot, later members of
// its probe run shift back so that every lookup still finds its entry.
void NeighbourMap::index_erase(NameId target) noexcept {
    const EdgeHot* hot = hot_data();
    std::uint32_t hole = slot_of(target);
    for (std::uint32_t slot = (hole + 1) & slot_mask_; slots_[slot] != kEmptySlot;
         slot = (slot + 1) & slot_mask_) {
        const std::uint32_t home = home_slot(hot[slots_[slot]].target);
        // The entry may move into the hole unless its home lies cyclically
        // in (hole, slot].
        const bool home_after_hole =
            ((home - hole) & slot_mask_) <= ((slot - hole) & slot_mask_) && home != hole;
        if (!home_after_hole) {
            slots_[hole] = slots_[slot];
            hole = slot;
        }
    }
    slots_[hole] = kEmptySlot;
}

void NeighbourMap::remove_at(std::uint32_t position) noexcept {
    assert(position < size_);
    EdgeHot* hot = hot_data();
    EdgeCold* cold = cold_data();
    const std::uint32_t last = size_ - 1;
    // Runs before the overwrite below, because index_erase reads the removed entry's target from
    // hot[position].
    if (slots_ != nullptr) index_erase(hot[position].target);
    if (position != last) {
        // The last entry's slot is found by its target, which is still at hot[last], and is
        // repointed to its new position.
        if (slots_ != nullptr) slots_[slot_of(hot[last].target)] = position;
        hot[position] = hot[last];
        cold[position] = cold[last];
    }
    size_ = last;
    // The index is built only above 16 entries and dropped only at 8 or fewer. A map whose size
    // moves back and forth near the threshold therefore does not rebuild and free its index on
    // every insert and removal.
    if (slots_ != nullptr && size_ <= kIndexThreshold / 2) {
        delete[] slots_;
        slots_ = nullptr;
        slot_mask_ = 0;
    }
}

}  // namespace cortexa
