// Interned names with dense ids and reference counts, their text in one buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include <boost/unordered/unordered_flat_set.hpp>

#include "store/page_memory.hpp"
#include "store/siphash.hpp"

namespace cortexa {

// Dense id of an interned name. Concept names and project identifiers share
// one table, so the store compares and stores plain integers.
using NameId = std::uint32_t;
inline constexpr NameId kNoName = 0xFFFFFFFFu;

// A name with its hash under one table's key, so that a call that looks a
// name up several times hashes it once.
struct HashedName {
    std::string_view text;
    std::uint64_t hash;
};

// Interns the names of one graph and counts who refers to each one. A name
// whose count falls to zero is freed at once and its id is reused, so memory
// comes back as the graph forgets.
//
// The texts lie end to end in one buffer, and each id has a 12-byte record:
// where its text lies and its reference count. No name has a heap block of
// its own, nor a stored hash: the set hashes a name's text again when it
// rehashes, which it does a logarithmic number of times, while a stored hash
// would cost four bytes a name for as long as the graph lives. A freed
// name's bytes are dead room in the buffer until the buffer runs out of
// room: then, if a quarter of it is dead, the live texts are copied into a
// fresh buffer, in id order, instead of growing it. Ids never change; a
// text's place does, whenever a new name is interned (views from text() last
// until the next acquire of a name the table does not hold).
//
// The table is pinned in memory (no copy, no move): its hash set's functors
// point back at it.
class NameTable {
public:
    explicit NameTable(HashKey key);
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;
    ~NameTable();

    HashedName hashed(std::string_view text) const noexcept {
        return {text, siphash13(key_, text)};
    }

    // The id of a name, or kNoName when it is not interned.
    NameId find(const HashedName& name) const noexcept;
    NameId find(std::string_view text) const noexcept { return find(hashed(text)); }

    // Interns a name if needed and adds one reference to it.
    NameId acquire(const HashedName& name);

    void retain(NameId id) noexcept { ++records_[id].refs; }
    void release(NameId id) noexcept;

    // The text of `id`; empty for a free id, whose record holds a link.
    std::string_view text(NameId id) const noexcept {
        return records_[id].refs == 0 ? std::string_view{""} : live_text(id);
    }
    // Where the record of `id` lives, for prefetch hints; reads nothing.
    const void* record_address(NameId id) const noexcept { return &records_[id]; }
    // The reference count of `id` (0 for a free id), for consistency checks.
    std::uint32_t refs(NameId id) const noexcept { return records_[id].refs; }

    // One past the largest id ever handed out: the size for dense side tables.
    std::size_t id_bound() const noexcept { return records_.size(); }
    std::size_t live_count() const noexcept { return index_.size(); }

    // Makes room so that `extra` further new names need no allocation in the
    // table itself, apart from their texts.
    void reserve(std::size_t extra);

    // Bytes held by the table beyond the live name texts (for memory
    // reports): dead and spare room in the text buffer included.
    std::size_t overhead_bytes() const noexcept;

    // The text buffer's bytes in use, live and dead (for tests and checks).
    std::uint64_t text_bytes() const noexcept { return text_used_; }
    std::uint64_t dead_text_bytes() const noexcept { return text_dead_; }
    // Checks the records, the free list and the text buffer's accounts.
    bool consistent() const;

private:
    // A name's length sits in the low bits of its record's `where`, its
    // offset in the rest; a longer name keeps its length in the 8 bytes
    // before its text.
    static constexpr unsigned kLengthBits = 24;
    static constexpr std::uint64_t kLongName = (std::uint64_t{1} << kLengthBits) - 1;

    // The text of a live id.
    std::string_view live_text(NameId id) const noexcept {
        const std::uint64_t where = records_[id].where();
        const std::uint64_t offset = where >> kLengthBits;
        std::uint64_t length = where & kLongName;
        if (length == kLongName) {
            std::memcpy(&length, text_ + offset, sizeof length);
            return {text_ + offset + sizeof length, length};
        }
        return {text_ + offset, length};
    }
    // Three 4-byte words, so that an array of records packs at 12 bytes.
    struct Record {
        std::uint32_t refs = 0;  // 0 marks a free id
        // The text's offset and length; for a free id, the next free id.
        std::uint32_t where_low = 0;
        std::uint32_t where_high = 0;

        std::uint64_t where() const noexcept { return std::uint64_t{where_high} << 32 | where_low; }
        static Record live(std::uint64_t where) noexcept {
            return {1, static_cast<std::uint32_t>(where), static_cast<std::uint32_t>(where >> 32)};
        }
        static Record free(NameId next_free) noexcept { return {0, next_free, 0}; }
        NameId next_free() const noexcept { return where_low; }
    };
    static_assert(sizeof(Record) == 12);

    // The hash of the name with id `id`: the one being inserted was hashed
    // by its caller already; any other is hashed from its text.
    std::size_t id_hash(NameId id) const noexcept {
        return id == inserting_ ? inserting_hash_ : siphash13(key_, live_text(id));
    }
    // Bytes a text takes in the buffer.
    static std::uint64_t stored_bytes(std::size_t length) noexcept {
        return length >= kLongName ? length + sizeof(std::uint64_t) : length;
    }
    std::uint64_t stored_bytes(NameId id) const noexcept {
        return stored_bytes(live_text(id).size());
    }
    // Makes room for `bytes` more bytes of text, compacting or growing the
    // buffer. Strong guarantee.
    void make_text_room(std::uint64_t bytes);
    // Copies `text` to the end of the buffer (which has room) and gives its
    // record's `where`.
    std::uint64_t store_text(std::string_view text) noexcept;

    struct IdHash {
        using is_transparent = void;
        using is_avalanching = void;  // SipHash output needs no extra mixing
        const NameTable* table;
        std::size_t operator()(NameId id) const noexcept { return table->id_hash(id); }
        std::size_t operator()(const HashedName& name) const noexcept { return name.hash; }
    };

    struct IdEqual {
        using is_transparent = void;
        const NameTable* table;
        bool operator()(NameId a, NameId b) const noexcept { return a == b; }
        bool operator()(const HashedName& name, NameId id) const noexcept {
            return table->live_text(id) == name.text;
        }
        bool operator()(NameId id, const HashedName& name) const noexcept {
            return (*this)(name, id);
        }
    };

    HashKey key_;
    PageArray<Record> records_;
    NameId free_head_ = kNoName;  // free ids, last freed first
    // The id being inserted into the set, and its hash (see id_hash).
    NameId inserting_ = kNoName;
    std::size_t inserting_hash_ = 0;
    char* text_ = nullptr;
    std::uint64_t text_used_ = 0;  // bytes from the start that texts have taken
    std::uint64_t text_capacity_ = 0;
    std::uint64_t text_dead_ = 0;  // bytes of freed names' texts
    boost::unordered_flat_set<NameId, IdHash, IdEqual, PageAllocator<NameId>> index_;
};

}  // namespace cortexa
