#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "store/memory_edge.hpp"

namespace cortexa {

// The neighbour map of one concept: its entries' hot and cold parts in one
// buffer ([hot x capacity][cold x capacity]), so that a walk over the
// neighbours is a linear scan over 24-byte records. A small map is searched by
// scanning; past kIndexThreshold entries a compact open-addressing index of
// positions (4 bytes a slot) finds a neighbour in constant time.
//
// Positions are stable until an entry is removed: removal moves the last
// entry into the gap.
class NeighbourMap {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;
    static constexpr std::uint32_t kIndexThreshold = 16;
    static constexpr std::size_t kCacheLine = 64;

    NeighbourMap() noexcept = default;
    NeighbourMap(NeighbourMap&& other) noexcept;
    NeighbourMap& operator=(NeighbourMap&& other) noexcept;
    NeighbourMap(const NeighbourMap&) = delete;
    NeighbourMap& operator=(const NeighbourMap&) = delete;
    ~NeighbourMap() { release_memory(); }

    std::uint32_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    std::span<EdgeHot> hot() noexcept { return {hot_data(), size_}; }
    std::span<const EdgeHot> hot() const noexcept { return {hot_data(), size_}; }
    std::span<EdgeCold> cold() noexcept { return {cold_data(), size_}; }
    std::span<const EdgeCold> cold() const noexcept { return {cold_data(), size_}; }
    EdgeRef at(std::uint32_t position) noexcept {
        return {hot_data() + position, cold_data() + position};
    }
    ConstEdgeRef at(std::uint32_t position) const noexcept {
        return {hot_data() + position, cold_data() + position};
    }

    // Starts loading the first lines of the hot parts into cache, for a walk
    // that will read them soon; the hardware follows on by itself once the
    // walk streams through a larger map. Only a hint: it changes nothing.
    // Always inlined: GCC takes a function that only prefetches for one
    // without effects and drops the calls to it.
    [[gnu::always_inline]] void prefetch_hot() const noexcept {
        if (size_ == 0) return;
        // Four addresses spread over the first four lines' worth of entries,
        // computed rather than tested: map sizes vary without pattern, and a
        // mispredicted test costs more than a repeated prefetch.
        const std::size_t last = std::min<std::size_t>(size_ * sizeof(EdgeHot), 4 * kCacheLine) - 1;
        __builtin_prefetch(buffer_);
        __builtin_prefetch(buffer_ + last / 3);
        __builtin_prefetch(buffer_ + 2 * last / 3);
        __builtin_prefetch(buffer_ + last);
    }

    // Position of the entry for `target`, or npos.
    std::uint32_t find(NameId target) const noexcept;

    // Makes room for one more entry. Strong guarantee: on an exception the
    // map is unchanged.
    void reserve_one_more();

    // Makes room for `count` entries in all (an exact fit when the buffer
    // must grow). Strong guarantee.
    void reserve(std::uint32_t count);

    // Appends an entry; reserve_one_more() must have made room for it, and
    // `hot.target` must not be in the map yet.
    std::uint32_t append(const EdgeHot& hot, const EdgeCold& cold) noexcept;

    // Removes the entry at `position`; the last entry moves into its place.
    void remove_at(std::uint32_t position) noexcept;

    // Drops every entry and gives the memory back.
    void release_memory() noexcept;

    std::size_t allocated_bytes() const noexcept;

private:
    EdgeHot* hot_data() const noexcept { return reinterpret_cast<EdgeHot*>(buffer_); }
    EdgeCold* cold_data() const noexcept {
        return reinterpret_cast<EdgeCold*>(buffer_ + capacity_ * sizeof(EdgeHot));
    }
    std::uint32_t home_slot(NameId target) const noexcept;
    std::uint32_t slot_of(NameId target) const noexcept;
    void index_insert(std::uint32_t position) noexcept;
    void index_erase(NameId target) noexcept;
    void rebuild_index(std::uint32_t slot_count);
    void reserve_index(std::uint32_t needed);
    void reallocate(std::uint32_t capacity);

    std::byte* buffer_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t* slots_ = nullptr;  // index: positions, kEmptySlot where free
    std::uint32_t slot_mask_ = 0;     // slot count - 1, while slots_ exists
};

}  // namespace cortexa
