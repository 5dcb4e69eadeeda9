#include "store/name_table.hpp"

#include <algorithm>
#include <cassert>
#include <new>

namespace cortexa {

NameTable::NameTable(HashKey key) : key_(key), index_(0, IdHash{this}, IdEqual{this}) {}

NameId NameTable::find(const HashedName& name) const noexcept {
    const auto it = index_.find(name);
    return it == index_.end() ? kNoName : *it;
}

NameId NameTable::acquire(const HashedName& name) {
    if (const auto it = index_.find(name); it != index_.end()) {
        ++slots_[*it].refs;
        return *it;
    }
    std::string owned(name.text);
    if (free_ids_.empty()) {
        // kNoName must never become an id.
        if (slots_.size() >= kNoName - 1) throw std::bad_alloc();
        const std::size_t needed = slots_.size() + 1;
        if (slots_.capacity() < needed || free_ids_.capacity() < needed)
            reserve(std::max<std::size_t>(slots_.size(), 16));
    }

    NameId id;
    if (free_ids_.empty()) {
        id = static_cast<NameId>(slots_.size());
        slots_.push_back(Slot{std::move(owned), name.hash, 1});
    } else {
        id = free_ids_.back();
        free_ids_.pop_back();
        slots_[id] = Slot{std::move(owned), name.hash, 1};
    }
    try {
        index_.insert(id);
    } catch (...) {
        std::string().swap(slots_[id].text);
        slots_[id].refs = 0;
        free_ids_.push_back(id);  // fits: see release()
        throw;
    }
    return id;
}

void NameTable::release(NameId id) noexcept {
    Slot& slot = slots_[id];
    assert(slot.refs > 0);
    if (--slot.refs != 0) return;
    index_.erase(id);
    std::string().swap(slot.text);  // give the bytes back now, not on reuse
    // Cannot allocate: free_ids_ always has room for every id (see reserve).
    free_ids_.push_back(id);
}

void NameTable::reserve(std::size_t extra) {
    slots_.reserve(slots_.size() + extra);
    free_ids_.reserve(slots_.capacity());
    index_.reserve(index_.size() + extra);
}

std::size_t NameTable::overhead_bytes() const noexcept {
    std::size_t bytes = slots_.capacity() * sizeof(Slot) + free_ids_.capacity() * sizeof(NameId);
    bytes += index_.bucket_count() * (sizeof(NameId) + 1);
    return bytes;
}

}  // namespace cortexa
