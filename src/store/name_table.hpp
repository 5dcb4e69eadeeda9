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
// The texts lie end to end in one buffer, and each id has a 16-byte record:
// where its text lies, its reference count and 32 bits of its hash. No name
// has a heap block of its own. A freed name's bytes are dead room in the
// buffer until the buffer runs out of room: then, if a quarter of it is
// dead, the live texts are copied into a fresh buffer, in id order, instead
// of growing it. Ids never change; a text's place does, whenever a new name
// is interned (views from text() last until the next acquire of a name the
// table does not hold).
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

    std::string_view text(NameId id) const noexcept {
        const Record& record = records_[id];
        const std::uint64_t offset = record.where >> kLengthBits;
        std::uint64_t length = record.where & kLongName;
        if (length == kLongName) {
            std::memcpy(&length, text_ + offset, sizeof length);
            return {text_ + offset + sizeof length, length};
        }
        return {text_ + offset, length};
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

    struct Record {
        // 32 bits of the hash for a live name; for a free id, the next free id.
        std::uint32_t hash = 0;
        std::uint32_t refs = 0;  // 0 marks a free id
        std::uint64_t where = 0;
    };
    static_assert(sizeof(Record) == 16);

    static std::uint32_t short_hash(std::uint64_t hash) noexcept {
        return static_cast<std::uint32_t>(hash >> 32);
    }
    // What the set sees: both halves from the same 32 bits, so that it can
    // place a name from its record alone (its position comes from the high
    // bits, its control byte from the low ones).
    static std::size_t set_hash(std::uint32_t hash) noexcept {
        return static_cast<std::size_t>(std::uint64_t{hash} << 32 | hash);
    }
    // Bytes a text takes in the buffer.
    static std::uint64_t stored_bytes(std::size_t length) noexcept {
        return length >= kLongName ? length + sizeof(std::uint64_t) : length;
    }
    std::uint64_t stored_bytes(const Record& record) const noexcept {
        return stored_bytes(text(static_cast<NameId>(&record - records_.data())).size());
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
        std::size_t operator()(NameId id) const noexcept {
            return set_hash(table->records_[id].hash);
        }
        std::size_t operator()(const HashedName& name) const noexcept {
            return set_hash(short_hash(name.hash));
        }
    };

    struct IdEqual {
        using is_transparent = void;
        const NameTable* table;
        bool operator()(NameId a, NameId b) const noexcept { return a == b; }
        bool operator()(const HashedName& name, NameId id) const noexcept {
            // The stored hash first: the text is read only when it matches.
            return table->records_[id].hash == short_hash(name.hash) &&
                   table->text(id) == name.text;
        }
        bool operator()(NameId id, const HashedName& name) const noexcept {
            return (*this)(name, id);
        }
    };

    HashKey key_;
    PageArray<Record> records_;
    NameId free_head_ = kNoName;  // free ids, last freed first
    char* text_ = nullptr;
    std::uint64_t text_used_ = 0;  // bytes from the start that texts have taken
    std::uint64_t text_capacity_ = 0;
    std::uint64_t text_dead_ = 0;  // bytes of freed names' texts
    boost::unordered_flat_set<NameId, IdHash, IdEqual, PageAllocator<NameId>> index_;
};

}  // namespace cortexa
