// The arena of entry columns: blocks by size class, growth, moves and compaction.
#include "store/entry_arena.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "store/neighbour_search.hpp"
#include "store/page_memory.hpp"

namespace cortexa {
namespace {

// Block capacities: 1 to 8, then about a quarter more each class.
constexpr std::uint64_t next_class(std::uint64_t capacity) {
    return capacity + std::max<std::uint64_t>(1, capacity < 8 ? capacity / 2 : capacity / 4);
}

constexpr std::size_t count_classes() {
    std::size_t count = 1;
    for (std::uint64_t capacity = 1; capacity < 0xFFFFFFFFu; capacity = next_class(capacity))
        ++count;
    return count;
}

constexpr std::size_t kClasses = count_classes();

constexpr auto kClassCapacities = [] {
    std::array<std::uint64_t, kClasses> capacities{};
    std::uint64_t capacity = 1;
    for (std::uint64_t& value : capacities) {
        value = capacity;
        capacity = next_class(capacity);
    }
    return capacities;
}();

// Most runs are short, and most insertions that move a run or free a block
// ask for the class of a few slots: a table answers those without a search.
constexpr std::uint32_t kTabled = 64;

// The class a block of `capacity` slots is filed under: the largest whose
// capacity it reaches, so every block on a class's list serves that class.
constexpr std::size_t search_filed_class(std::uint64_t capacity) noexcept {
    const auto it = std::upper_bound(kClassCapacities.begin(), kClassCapacities.end(), capacity);
    return static_cast<std::size_t>(it - kClassCapacities.begin()) - 1;
}

// The class that serves a request: the smallest that holds it.
constexpr std::size_t search_serving_class(std::uint64_t needed) noexcept {
    const auto it = std::lower_bound(kClassCapacities.begin(), kClassCapacities.end(), needed);
    return static_cast<std::size_t>(it - kClassCapacities.begin());
}

constexpr auto kSmallFiled = [] {
    std::array<std::uint8_t, kTabled + 1> classes{};
    for (std::uint32_t n = 1; n <= kTabled; ++n)
        classes[n] = static_cast<std::uint8_t>(search_filed_class(n));
    return classes;
}();

constexpr auto kSmallServing = [] {
    std::array<std::uint8_t, kTabled + 1> classes{};
    for (std::uint32_t n = 0; n <= kTabled; ++n)
        classes[n] = static_cast<std::uint8_t>(search_serving_class(n));
    return classes;
}();

std::size_t filed_class(std::uint32_t capacity) noexcept {
    return capacity <= kTabled ? kSmallFiled[capacity] : search_filed_class(capacity);
}

std::size_t serving_class(std::uint32_t needed) noexcept {
    return needed <= kTabled ? kSmallServing[needed] : search_serving_class(needed);
}

// What a slot holding no entry holds: a landmark, which no pass changes.
constexpr EntryState kEmptyState{0.0f, 0, 1, 0};

// The marks of a free block's first and last slot (one slot may hold both).
constexpr std::uint16_t kFirstFree = 1;
constexpr std::uint16_t kLastFree = 2;

// Slots the arena may hand out: room for the search's overread, and no slot
// number that could be mistaken for "no block".
constexpr std::uint64_t kMaxSlots = 0xFFFFFFFFull - 2 * kSearchOverread;

// Columns live on pages::, so that a grown column leaves no old copy
// resident and a compaction can give back the pages past its new end.
template <class T>
void grow_column(T*& column, std::uint64_t& held, std::uint64_t slots) {
    column = static_cast<T*>(pages::resize(column, held * sizeof(T), slots * sizeof(T)));
    held = slots;
}

template <class T>
void free_column(T*& column, std::uint64_t& held) noexcept {
    pages::deallocate(column, held * sizeof(T));
    column = nullptr;
    held = 0;
}

template <class T>
void discard_column(T* column, std::uint64_t held, std::uint64_t keep) noexcept {
    pages::discard(column, held * sizeof(T), keep * sizeof(T));
}

template <class T>
void copy_column(T* to, const T* from, std::uint32_t source, std::uint32_t destination,
                 std::uint32_t count) noexcept {
    std::memcpy(to + destination, from + source, count * sizeof(T));
}

}  // namespace

static_assert(kClasses <= 100, "EntryArena::kClassCount must cover every class");

EntryArena::EntryArena() noexcept { forget_free(); }

EntryArena::EntryArena(EntryArena&& other) noexcept
    : columns_(std::exchange(other.columns_, {})),
      capacity_(std::exchange(other.capacity_, 0)),
      end_(std::exchange(other.end_, 0)),
      free_slots_(std::exchange(other.free_slots_, 0)),
      held_(std::exchange(other.held_, {})),
      free_heads_(other.free_heads_),
      filled_(other.filled_) {
    other.forget_free();
}

EntryArena& EntryArena::operator=(EntryArena&& other) noexcept {
    if (this != &other) {
        free_columns();
        columns_ = std::exchange(other.columns_, {});
        capacity_ = std::exchange(other.capacity_, 0);
        end_ = std::exchange(other.end_, 0);
        free_slots_ = std::exchange(other.free_slots_, 0);
        held_ = std::exchange(other.held_, {});
        free_heads_ = other.free_heads_;
        filled_ = other.filled_;
        other.forget_free();
    }
    return *this;
}

EntryArena::~EntryArena() { free_columns(); }

void EntryArena::free_columns() noexcept {
    free_column(columns_.target, held_[0]);
    free_column(columns_.project, held_[1]);
    free_column(columns_.state, held_[2]);
    free_column(columns_.strength, held_[3]);
    free_column(columns_.last_strengthened, held_[4]);
    free_column(columns_.book, held_[5]);
}

std::uint64_t EntryArena::class_capacity_unchecked(std::uint32_t needed) noexcept {
    const std::size_t serving = serving_class(needed);
    return serving < kClasses ? kClassCapacities[serving] : ~std::uint64_t{0};
}

std::uint32_t EntryArena::class_capacity(std::uint32_t needed) {
    const std::uint64_t capacity = class_capacity_unchecked(needed);
    if (capacity > kMaxSlots) throw std::bad_alloc();
    return static_cast<std::uint32_t>(capacity);
}

void EntryArena::grow_columns(std::uint64_t slots) {
    if (slots > kMaxSlots) throw std::bad_alloc();
    // Each column grows on its own; if one fails, those grown before it are
    // merely larger than capacity_ says, which does no harm.
    grow_column(columns_.target, held_[0], slots + kSearchOverread);
    grow_column(columns_.project, held_[1], slots);
    grow_column(columns_.state, held_[2], slots);
    grow_column(columns_.strength, held_[3], slots);
    grow_column(columns_.last_strengthened, held_[4], slots);
    grow_column(columns_.book, held_[5], slots);
    capacity_ = static_cast<std::uint32_t>(slots);
}

void EntryArena::reserve(std::uint64_t slots) {
    if (slots > capacity_) grow_columns(slots);
}

EntryArena::Block EntryArena::allocate_at_end(std::uint32_t capacity) {
    const std::uint64_t end = std::uint64_t{end_} + capacity;
    // Columns grow by half: pages past the end are never touched until used,
    // so the room costs address space, not memory.
    if (end > capacity_) grow_columns(std::max<std::uint64_t>(end, capacity_ + capacity_ / 2));
    const Block block{end_, capacity};
    end_ = static_cast<std::uint32_t>(end);
    mark_empty(block.begin, capacity);
    return block;
}

EntryArena::Block EntryArena::allocate(std::uint32_t capacity) {
    const std::size_t serving = serving_class(capacity);
    const std::size_t filed = serving < kClasses ? first_filled(serving) : kClassCount;
    if (filed == kClassCount) return allocate_at_end(capacity);
    // Its slots are marked empty already.
    const Block block = take_free(free_heads_[filed]);
    if (filed == serving) return block;  // within a class: taken whole
    // From a larger class: the front, as much as the class gives, and the
    // rest goes back for another run.
    const auto given = static_cast<std::uint32_t>(kClassCapacities[serving]);
    push_free({block.begin + given, block.capacity - given});
    return {block.begin, given};
}

std::uint32_t EntryArena::next_block(std::uint32_t needed) const noexcept {
    const std::size_t serving = serving_class(needed);
    const std::size_t filed = serving < kClasses ? first_filled(serving) : kClassCount;
    return filed == kClassCount ? end_ : free_heads_[filed];
}

void EntryArena::push_free(Block block) noexcept {
    const std::size_t filed = filed_class(block.capacity);
    const std::uint32_t head = free_heads_[filed];
    const std::uint32_t last = block.begin + block.capacity - 1;
    columns_.target[block.begin] = head;
    columns_.project[block.begin] = block.capacity;
    columns_.last_strengthened[block.begin] = kNoBlock;
    if (head != kNoBlock) columns_.last_strengthened[head] = block.begin;
    columns_.book[last].created_at = block.begin;
    columns_.state[block.begin].free_marks |= kFirstFree;
    columns_.state[last].free_marks |= kLastFree;
    free_heads_[filed] = block.begin;
    filled_[filed / 64] |= std::uint64_t{1} << (filed % 64);
    free_slots_ += block.capacity;
}

EntryArena::Block EntryArena::take_free(std::uint32_t begin) noexcept {
    const std::uint32_t held = columns_.project[begin];
    const std::uint32_t next = columns_.target[begin];
    const auto previous = static_cast<std::uint32_t>(columns_.last_strengthened[begin]);
    const std::size_t filed = filed_class(held);
    if (previous == kNoBlock) {
        free_heads_[filed] = next;
        if (next == kNoBlock) filled_[filed / 64] &= ~(std::uint64_t{1} << (filed % 64));
    } else {
        columns_.target[previous] = next;
    }
    if (next != kNoBlock) columns_.last_strengthened[next] = previous;
    columns_.state[begin].free_marks = 0;
    columns_.state[begin + held - 1].free_marks = 0;
    free_slots_ -= held;
    return {begin, held};
}

std::size_t EntryArena::first_filled(std::size_t from) const noexcept {
    for (std::size_t word = from / 64; word < filled_.size(); ++word) {
        std::uint64_t bits = filled_[word];
        if (word == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
        if (bits != 0) return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    }
    return kClassCount;
}

void EntryArena::forget_free() noexcept {
    free_heads_.fill(kNoBlock);
    filled_.fill(0);
    free_slots_ = 0;
}

bool EntryArena::extend(Block& block, std::uint32_t capacity) {
    if (block.capacity == 0) return false;
    const std::uint32_t next = block.begin + block.capacity;
    if (next != end_) {
        // A free block right after this one lends its front: the run grows
        // where it lies instead of being copied, and leaves no hole.
        if ((columns_.state[next].free_marks & kFirstFree) == 0) return false;
        const std::uint32_t needed = capacity - block.capacity;
        const std::uint32_t held = columns_.project[next];
        if (held < needed) return false;
        take_free(next);
        if (held > needed) push_free({next + needed, held - needed});
        block.capacity = capacity;
        return true;
    }
    const std::uint64_t end = std::uint64_t{block.begin} + capacity;
    if (end > capacity_) grow_columns(std::max<std::uint64_t>(end, capacity_ + capacity_ / 2));
    mark_empty(end_, static_cast<std::uint32_t>(end - end_));
    end_ = static_cast<std::uint32_t>(end);
    block.capacity = capacity;
    return true;
}

void EntryArena::release(Block block) noexcept {
    if (block.capacity == 0) return;
    mark_empty(block.begin, block.capacity);
    // Free neighbours merge with it, so that freed room serves runs larger
    // than any one of the blocks it was freed as.
    if (block.begin != 0 && (columns_.state[block.begin - 1].free_marks & kLastFree) != 0) {
        const auto before = static_cast<std::uint32_t>(columns_.book[block.begin - 1].created_at);
        const std::uint32_t held = columns_.project[before];
        take_free(before);
        block = {before, held + block.capacity};
    }
    const std::uint32_t next = block.begin + block.capacity;
    if (next != end_ && (columns_.state[next].free_marks & kFirstFree) != 0) {
        const std::uint32_t held = columns_.project[next];
        take_free(next);
        block.capacity += held;
    }
    if (std::uint64_t{block.begin} + block.capacity == end_) {
        end_ = block.begin;  // the last block: its room is simply the end's again
        return;
    }
    push_free(block);
}

void EntryArena::write(std::uint32_t slot, NameId target, NameId project,
                       const MemoryEdge& values) noexcept {
    columns_.target[slot] = target;
    columns_.project[slot] = project;
    columns_.state[slot] = {values.weight, values.latency_tier,
                            static_cast<std::uint8_t>(values.is_landmark ? 1 : 0), 0};
    columns_.strength[slot] = {values.salience, values.decay_resistance};
    columns_.last_strengthened[slot] = values.last_strengthened;
    columns_.book[slot] = {values.created_at, values.retrieval_count, values.useful_count};
}

void EntryArena::copy(const EntryArena& from, std::uint32_t source, std::uint32_t destination,
                      std::uint32_t count) noexcept {
    const EntryColumns& in = from.columns_;
    copy_column(columns_.target, in.target, source, destination, count);
    copy_column(columns_.project, in.project, source, destination, count);
    copy_column(columns_.state, in.state, source, destination, count);
    copy_column(columns_.strength, in.strength, source, destination, count);
    copy_column(columns_.last_strengthened, in.last_strengthened, source, destination, count);
    copy_column(columns_.book, in.book, source, destination, count);
}

void EntryArena::slide(std::uint32_t source, std::uint32_t destination,
                       std::uint32_t count) noexcept {
    assert(destination <= source);
    EntryColumns& c = columns_;
    std::memmove(c.target + destination, c.target + source, count * sizeof(NameId));
    std::memmove(c.project + destination, c.project + source, count * sizeof(NameId));
    std::memmove(c.state + destination, c.state + source, count * sizeof(EntryState));
    std::memmove(c.strength + destination, c.strength + source, count * sizeof(EntryStrength));
    std::memmove(c.last_strengthened + destination, c.last_strengthened + source,
                 count * sizeof(std::uint64_t));
    std::memmove(c.book + destination, c.book + source, count * sizeof(EntryBook));
}

void EntryArena::truncate(std::uint32_t end) noexcept {
    assert(end <= end_);
    end_ = end;
    forget_free();
    // The pages past the new end go back to the system; they come back,
    // zeroed, when the arena grows into them again. The targets keep the
    // search's overread past the end.
    discard_column(columns_.target, held_[0], std::uint64_t{end} + kSearchOverread);
    discard_column(columns_.project, held_[1], end);
    discard_column(columns_.state, held_[2], end);
    discard_column(columns_.strength, held_[3], end);
    discard_column(columns_.last_strengthened, held_[4], end);
    discard_column(columns_.book, held_[5], end);
}

void EntryArena::move_slot(std::uint32_t source, std::uint32_t destination) noexcept {
    EntryColumns& c = columns_;
    c.target[destination] = c.target[source];
    c.project[destination] = c.project[source];
    c.state[destination] = c.state[source];
    c.strength[destination] = c.strength[source];
    c.last_strengthened[destination] = c.last_strengthened[source];
    c.book[destination] = c.book[source];
}

void EntryArena::mark_empty(std::uint32_t begin, std::uint32_t count) noexcept {
    for (std::uint32_t slot = begin; slot < begin + count; ++slot)
        columns_.state[slot] = kEmptyState;
}

std::vector<EntryArena::Block> EntryArena::free_blocks() const {
    std::vector<Block> blocks;
    for (std::uint32_t head : free_heads_)
        for (std::uint32_t begin = head; begin != kNoBlock; begin = columns_.target[begin])
            blocks.push_back({begin, columns_.project[begin]});
    return blocks;
}

bool EntryArena::free_lists_consistent() const {
    std::vector<std::uint16_t> marks(end_, 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
    for (std::size_t filed = 0; filed < kClassCount; ++filed) {
        std::uint32_t previous = kNoBlock;
        for (std::uint32_t begin = free_heads_[filed]; begin != kNoBlock;
             begin = columns_.target[begin]) {
            const std::uint32_t held = columns_.project[begin];
            if (held == 0 || std::uint64_t{begin} + held > end_) return false;
            if (filed_class(held) != filed) return false;
            if (columns_.last_strengthened[begin] != previous) return false;
            if (columns_.book[begin + held - 1].created_at != begin) return false;
            marks[begin] |= kFirstFree;
            marks[begin + held - 1] |= kLastFree;
            blocks.emplace_back(begin, held);
            previous = begin;
        }
        if (((filled_[filed / 64] >> (filed % 64)) & 1) != (free_heads_[filed] != kNoBlock))
            return false;
    }
    for (std::uint32_t slot = 0; slot < end_; ++slot)
        if (columns_.state[slot].free_marks != marks[slot]) return false;
    std::sort(blocks.begin(), blocks.end());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::uint64_t block_end = std::uint64_t{blocks[i].first} + blocks[i].second;
        if (block_end == end_) return false;  // the end's room is never a free block
        if (i + 1 < blocks.size() && block_end >= blocks[i + 1].first) return false;
    }
    return true;
}

std::size_t EntryArena::allocated_bytes() const noexcept {
    return std::size_t{capacity_} * kSlotBytes + kSearchOverread * sizeof(NameId);
}

}  // namespace cortexa
