// The columns of every concept's entries in one arena of runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/memory_edge.hpp"

namespace cortexa {

// The columns of every concept's entries in one arena. Each concept owns a
// block of consecutive slots (its run); a run that outgrows its block moves
// to a larger one, and the old block goes on a free list by size class. A
// run that needs a block takes one of its class, or else the front of the
// smallest larger free block, whose rest goes back on the lists: free room is
// used again wherever it lies, so holes pile up only as pieces too small for
// the runs that move. A freed block merges with the free blocks beside it,
// and a run whose block is followed by a free one grows into it in place. Slots [0, extent())
// have been handed out; those that hold no entry (free blocks, the room at
// the end of a block) are marked as landmarks, so that a pass over all of
// them, such as decay's, leaves them alone.
//
// Block sizes grow by about a quarter a class, so a growing run is copied a
// few times in all and wastes little room.
class EntryArena {
public:
    struct Block {
        std::uint32_t begin = 0;
        std::uint32_t capacity = 0;
    };

    EntryArena() noexcept;
    EntryArena(EntryArena&& other) noexcept;
    EntryArena& operator=(EntryArena&& other) noexcept;
    EntryArena(const EntryArena&) = delete;
    EntryArena& operator=(const EntryArena&) = delete;
    ~EntryArena();

    const EntryColumns& columns() const noexcept { return columns_; }

    // Hints for an insertion that will touch these slots; none changes or
    // promises anything. (Always inlined: GCC drops calls to a function that
    // does nothing but prefetch.)

    // Every column of `slot`, for writing.
    [[gnu::always_inline]] void prefetch_slot(std::uint32_t slot) const noexcept {
        if (slot >= capacity_) return;
        __builtin_prefetch(columns_.target + slot, 1);
        __builtin_prefetch(columns_.project + slot, 1);
        __builtin_prefetch(columns_.state + slot, 1);
        __builtin_prefetch(columns_.strength + slot, 1);
        __builtin_prefetch(columns_.last_strengthened + slot, 1);
        __builtin_prefetch(columns_.book + slot, 1);
    }
    // The state of `slot`, where a free block's mark would be.
    [[gnu::always_inline]] void prefetch_mark(std::uint32_t slot) const noexcept {
        if (slot < capacity_) __builtin_prefetch(columns_.state + slot);
    }
    // The block that allocate(class_capacity(needed)) would hand out.
    [[gnu::always_inline]] void prefetch_allocation(std::uint32_t needed) const noexcept {
        prefetch_slot(next_block(needed));
    }
    std::uint32_t extent() const noexcept { return end_; }
    // Slots in blocks on the free lists.
    std::uint64_t free_slots() const noexcept { return free_slots_; }

    // The capacity a run of `needed` entries gets when it must move: the
    // smallest class that holds it.
    static std::uint32_t class_capacity(std::uint32_t needed);
    // The same without the limit check: may exceed what the arena can hand
    // out, for a caller that only bounds a block it holds already.
    static std::uint64_t class_capacity_unchecked(std::uint32_t needed) noexcept;

    // A block of at least `capacity` slots: a free one of its class, the
    // front of a larger free one, or new room at the end. Strong guarantee:
    // on an exception nothing changed.
    Block allocate(std::uint32_t capacity);
    // A block of exactly `capacity` slots at the end (no free list).
    Block allocate_at_end(std::uint32_t capacity);

    // Grows `block` in place to `capacity` slots when it is the last one or
    // a free block right after it has the room. Returns false, changing
    // nothing, when neither holds. Strong guarantee.
    bool extend(Block& block, std::uint32_t capacity);

    // Gives a block back; its slots are marked as holding no entry, and it
    // merges with the free blocks on either side of it.
    void release(Block block) noexcept;

    // Makes room for `slots` slots in all without allocating again.
    void reserve(std::uint64_t slots);

    void write(std::uint32_t slot, NameId target, NameId project,
               const MemoryEdge& values) noexcept;
    // Copies `count` slots within this arena or from another one; the
    // ranges must not overlap.
    void copy(const EntryArena& from, std::uint32_t source, std::uint32_t destination,
              std::uint32_t count) noexcept;
    // Moves `count` slots down to `destination` <= `source` (the ranges may
    // overlap), for a compaction.
    void slide(std::uint32_t source, std::uint32_t destination, std::uint32_t count) noexcept;
    // Forgets every block from `end` on and every free block: a compaction
    // has moved every run below `end`.
    void truncate(std::uint32_t end) noexcept;
    // Moves one slot's entry within this arena (a removal's fill of its gap).
    void move_slot(std::uint32_t source, std::uint32_t destination) noexcept;
    void mark_empty(std::uint32_t begin, std::uint32_t count) noexcept;

    std::size_t allocated_bytes() const noexcept;

    // The blocks on the free lists, for consistency checks.
    std::vector<Block> free_blocks() const;
    // Checks the free lists' links both ways, that the marks of free blocks'
    // first and last slots are exactly where free blocks begin and end, and
    // that no two free blocks touch (for tests).
    bool free_lists_consistent() const;

private:
    static constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;
    static constexpr std::size_t kClassCount = 100;

    // Where allocate() would place a block for `needed` slots (no change).
    std::uint32_t next_block(std::uint32_t needed) const noexcept;
    void grow_columns(std::uint64_t slots);
    void free_columns() noexcept;
    // Files a block whose slots are marked empty already on its class's list.
    void push_free(Block block) noexcept;
    // Takes the free block that begins at `begin` off its list.
    Block take_free(std::uint32_t begin) noexcept;
    // The first class from `from` on whose list holds a block, or kClassCount.
    std::size_t first_filled(std::size_t from) const noexcept;
    void forget_free() noexcept;

    EntryColumns columns_;
    std::uint32_t capacity_ = 0;  // slots every column has room for
    std::uint32_t end_ = 0;
    std::uint64_t free_slots_ = 0;
    // Slots each column holds room for, in the order of EntryColumns (the
    // targets' count includes the search's overread). A column that grew
    // before another failed to holds more than capacity_.
    std::array<std::uint64_t, 6> held_{};
    // Head of each class's free list, linked both ways through the blocks
    // themselves: a free block keeps the next block's begin in its first
    // target slot, its own capacity in its first project slot, the previous
    // block's begin in its first last_strengthened slot, and its own begin in
    // its last slot's created_at, where a block given back just after it
    // finds it. The two slots carry EntryState::free_marks.
    std::array<std::uint32_t, kClassCount> free_heads_;
    // Bit c % 64 of word c / 64 is set when class c's list holds a block.
    std::array<std::uint64_t, (kClassCount + 63) / 64> filled_;
};

}  // namespace cortexa
