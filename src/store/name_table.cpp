// The name table: interning, release, and compaction of the text buffer.
#include "store/name_table.hpp"

#include <algorithm>
#include <cassert>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace cortexa {
namespace {

// Offsets have 40 bits.
constexpr std::uint64_t kMaxTextBytes = std::uint64_t{1} << 40;

}  // namespace

// The index stores bare ids, and its hash and equality functors are given the table itself to work
// with.
NameTable::NameTable(HashKey key) : key_(key), index_(0, IdHash{this}, IdEqual{this}) {}

NameTable::~NameTable() { pages::deallocate(text_, text_capacity_); }

// Looks the name up without adding it or touching any reference count; kNoName means no live name
// matches.
NameId NameTable::find(const HashedName& name) const noexcept {
    const auto it = index_.find(name);
    return it == index_.end() ? kNoName : *it;
}

// A name already present only gains a reference. A new one takes the head of the free list, or
// else the next id at the end of the records, and its text is appended to the buffer.
NameId NameTable::acquire(const HashedName& name) {
    if (const auto it = index_.find(name); it != index_.end()) {
        ++records_[*it].refs;
        return *it;
    }
    // kNoName must never become an id.
    if (free_head_ == kNoName && records_.size() >= kNoName - 1) throw std::bad_alloc();

    // Everything that may throw comes before the first change. A text that
    // lies in this buffer (a freed name's) is copied first: the buffer may
    // move or be compacted below.
    std::string_view text = name.text;
    std::string own;
    const std::less<const char*> before;
    // std::less gives a total order even over unrelated pointers, so this safely tests whether the
    // text starts inside the buffer.
    if (!text.empty() && !before(text.data(), text_) &&
        before(text.data(), text_ + text_capacity_)) {
        own.assign(text);
        text = own;
    }
    // This may move or compact the buffer, which rewrites every live record's offset, so it must
    // come before the text is stored.
    make_text_room(stored_bytes(text.size()));
    // Reserving here means push_reserved below cannot throw.
    if (free_head_ == kNoName) records_.reserve_growing(records_.size() + 1);

    // Saved so that a failed index insert can drop the text it appended.
    const std::uint64_t used = text_used_;
    const std::uint64_t where = store_text(text);
    const bool reused = free_head_ != kNoName;
    NameId id;
    if (reused) {
        id = free_head_;
    } else {
        id = static_cast<NameId>(records_.size());
        records_.push_reserved(Record{});
    }
    Record& record = records_[id];
    // A free record holds the free-list link, so it is read before being overwritten; it is needed
    // both for the rollback and to advance the head.
    const NameId next_free = record.next_free();
    record = Record::live(where);
    // Marks the id being inserted, with its precomputed hash, for the duration of the insert; it
    // is cleared on both the failure and the success path.
    inserting_ = id;
    inserting_hash_ = name.hash;
    try {
        index_.insert(id);
    } catch (...) {
        inserting_ = kNoName;
        if (reused) {
            record = Record::free(next_free);
        } else {
            records_.pop_back();
        }
        text_used_ = used;
        throw;
    }
    inserting_ = kNoName;
    // The free list's head advances only once nothing can fail.
    if (reused) free_head_ = next_free;
    return id;
}

void NameTable::release(NameId id) noexcept {
    Record& record = records_[id];
    assert(record.refs > 0);
    if (--record.refs != 0) return;
    index_.erase(id);
    const std::uint64_t bytes = stored_bytes(id);
    // Example: a 12-byte text at offset 100 with text_used_ at 112 brings text_used_ back to 100.
    // Any other text stays in place as dead bytes until a compaction.
    if ((record.where() >> kLengthBits) + bytes == text_used_) {
        text_used_ -= bytes;  // the last text: its room is simply free again
    } else {
        text_dead_ += bytes;
    }
    // The freed id goes to the head of the free list, so the next new name reuses it first.
    record = Record::free(free_head_);
    free_head_ = id;
}

void NameTable::make_text_room(std::uint64_t bytes) {
    // The first name allocates the buffer even when its text is empty: a
    // view of an interned name never has a null data pointer, which
    // memcmp and memcpy would not accept even for zero bytes.
    if (text_ != nullptr && text_capacity_ - text_used_ >= bytes) return;
    const std::uint64_t live = text_used_ - text_dead_;
    // The 2^40 limit is checked against live bytes only, since a compaction can reclaim the dead
    // ones.
    if (bytes > kMaxTextBytes - live) throw std::bad_alloc();
    // Grows the buffer while the dead bytes are under a quarter of those used. Example: 1000 used
    // with 200 dead grows, while 300 dead compacts instead.
    if (text_dead_ == 0 || text_dead_ < text_used_ / 4) {
        std::uint64_t capacity = std::max<std::uint64_t>(text_capacity_ + text_capacity_ / 2, 256);
        capacity = std::max(capacity, text_used_ + bytes);
        if (capacity > kMaxTextBytes) capacity = std::max(kMaxTextBytes, text_used_ + bytes);
        text_ = static_cast<char*>(pages::resize(text_, text_capacity_, capacity));
        text_capacity_ = capacity;
        // Growth capped at the limit can still fall short, and only then does compaction follow.
        if (text_capacity_ - text_used_ >= bytes) return;
        // Only past the offsets' limit: the dead room must go.
    }
    // The live texts into a fresh buffer, in id order.
    const std::uint64_t needed = live + bytes;
    // Example: 600 live bytes plus a request for 40 make 640 needed, giving a capacity of 960.
    const std::uint64_t capacity =
        std::min(kMaxTextBytes, std::max<std::uint64_t>(needed + needed / 2, 256));
    char* fresh = static_cast<char*>(pages::allocate(capacity));
    std::uint64_t end = 0;
    for (std::size_t id = 0; id < records_.size(); ++id) {
        Record& record = records_[id];
        if (record.refs == 0) continue;
        const std::uint64_t where = record.where();
        const std::uint64_t stored = stored_bytes(static_cast<NameId>(id));
        if (stored != 0) std::memcpy(fresh + end, text_ + (where >> kLengthBits), stored);
        const std::uint32_t refs = record.refs;
        // Keeps the long-name marker bits and restores refs around the record's rebuild.
        record = Record::live(end << kLengthBits | (where & kLongName));
        record.refs = refs;
        end += stored;
    }
    pages::deallocate(text_, text_capacity_);
    text_ = fresh;
    text_capacity_ = capacity;
    text_used_ = end;
    text_dead_ = 0;
}

// The caller must already have made room. A length of at least kLongName is written as an 8-byte
// prefix before the text, and the low bits then hold only the marker.
std::uint64_t NameTable::store_text(std::string_view text) noexcept {
    const std::uint64_t offset = text_used_;
    char* at = text_ + offset;
    std::uint64_t length = text.size();
    if (length >= kLongName) {
        std::memcpy(at, &length, sizeof length);
        at += sizeof length;
        length = kLongName;
    }
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    text_used_ += stored_bytes(text.size());
    return offset << kLengthBits | length;
}

void NameTable::reserve(std::size_t extra) {
    records_.reserve(records_.size() + extra);
    index_.reserve(index_.size() + extra);
}

// Counts record capacity, text bytes that are unused or dead, and index buckets at an id's size
// plus one byte.
std::size_t NameTable::overhead_bytes() const noexcept {
    std::size_t bytes = records_.capacity() * sizeof(Record);
    bytes += text_capacity_ - (text_used_ - text_dead_);
    bytes += index_.bucket_count() * (sizeof(NameId) + 1);
    return bytes;
}

bool NameTable::consistent() const {
    std::size_t free = 0;
    for (NameId id = free_head_; id != kNoName; id = records_[id].next_free()) {
        // Counting past the number of records catches a cycle in the free list.
        if (id >= records_.size() || records_[id].refs != 0 || ++free > records_.size())
            return false;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> texts;  // offset, bytes
    std::size_t live = 0;
    for (std::size_t id = 0; id < records_.size(); ++id) {
        const Record& record = records_[id];
        if (record.refs == 0) continue;
        ++live;
        const std::uint64_t offset = record.where() >> kLengthBits;
        if (offset > text_capacity_) return false;
        if ((record.where() & kLongName) == kLongName &&
            text_used_ - offset < sizeof(std::uint64_t))
            return false;
        const std::uint64_t bytes = stored_bytes(static_cast<NameId>(id));
        if (bytes != 0) {  // an empty text may sit anywhere
            if (offset > text_used_ || bytes > text_used_ - offset) return false;
            texts.emplace_back(offset, bytes);
        }
        // A duplicate text, or an index that has lost an id, makes this lookup disagree.
        if (find(this->text(static_cast<NameId>(id))) != id) return false;
    }
    if (live + free != records_.size() || live != index_.size()) return false;
    std::sort(texts.begin(), texts.end());
    std::uint64_t live_bytes = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // After sorting by offset, any overlap of live texts shows up between neighbours.
        if (i > 0 && texts[i - 1].first + texts[i - 1].second > texts[i].first) return false;
        live_bytes += texts[i].second;
    }
    return text_used_ <= text_capacity_ && live_bytes + text_dead_ == text_used_;
}

}  // namespace cortexa
