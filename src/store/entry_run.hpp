// A read-only view of one concept's run of entries in each column.
#pragma once

#include <cstdint>
#include <span>

#include "store/memory_edge.hpp"
#include "store/neighbour_search.hpp"
#include "store/position_index.hpp"

namespace cortexa {

// The entries of one concept, read only: a view of its run in each column.
// Valid until the store changes.
class EntryRun {
public:
    static constexpr std::uint32_t npos = kNotFound;

    EntryRun() noexcept = default;
    EntryRun(const EntryColumns* columns, std::uint32_t begin, std::uint32_t size,
             const PositionIndex* index) noexcept
        : columns_(columns), begin_(begin), size_(size), index_(index) {}

    std::uint32_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    std::span<const NameId> targets() const noexcept { return column(columns_->target); }
    std::span<const NameId> projects() const noexcept { return column(columns_->project); }
    std::span<const EntryState> states() const noexcept { return column(columns_->state); }
    std::span<const EntryStrength> strengths() const noexcept { return column(columns_->strength); }

    ConstEdgeRef at(std::uint32_t position) const noexcept { return {columns_, begin_ + position}; }
    // The same entry, for a caller that holds the store to change it.
    EdgeRef at_mutable(std::uint32_t position) const noexcept {
        return {columns_, begin_ + position};
    }

    // Position of the entry for `target`, or npos.
    std::uint32_t find(NameId target) const noexcept {
        if (size_ == 0) return npos;
        const NameId* targets = columns_->target + begin_;
        return index_ != nullptr ? index_->find(targets, target)
                                 : find_target(targets, size_, target);
    }

    // Starts loading the first lines of the columns a walk reads. Only a
    // hint. (Always inlined: GCC drops calls to a function that does nothing
    // but prefetch.)
    [[gnu::always_inline]] void prefetch_walk() const noexcept {
        if (size_ == 0) return;
        __builtin_prefetch(columns_->target + begin_);
        __builtin_prefetch(columns_->project + begin_);
        __builtin_prefetch(columns_->state + begin_);
        __builtin_prefetch(columns_->strength + begin_);
    }

private:
    template <class T>
    std::span<const T> column(const T* data) const noexcept {
        return {data + begin_, size_};
    }

    const EntryColumns* columns_ = nullptr;
    std::uint32_t begin_ = 0;
    std::uint32_t size_ = 0;
    const PositionIndex* index_ = nullptr;
};

}  // namespace cortexa
