#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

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
// The table is pinned in memory (no copy, no move): its hash set's functors
// point back at it.
class NameTable {
public:
    explicit NameTable(HashKey key);
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    HashedName hashed(std::string_view text) const noexcept {
        return {text, siphash13(key_, text)};
    }

    // The id of a name, or kNoName when it is not interned.
    NameId find(const HashedName& name) const noexcept;
    NameId find(std::string_view text) const noexcept { return find(hashed(text)); }

    // Interns a name if needed and adds one reference to it.
    NameId acquire(const HashedName& name);

    void retain(NameId id) noexcept { ++slots_[id].refs; }
    void release(NameId id) noexcept;

    // Starts loading the reference count of `id` into cache ahead of a
    // release. Only a hint. (Always inlined: GCC drops calls to a function
    // that does nothing but prefetch.)
    [[gnu::always_inline]] void prefetch_refs(NameId id) const noexcept {
        __builtin_prefetch(&slots_[id].refs);
    }

    std::string_view text(NameId id) const noexcept { return slots_[id].text; }
    // The reference count of `id` (0 for a free id), for consistency checks.
    std::uint32_t refs(NameId id) const noexcept { return slots_[id].refs; }

    // One past the largest id ever handed out: the size for dense side tables.
    std::size_t id_bound() const noexcept { return slots_.size(); }
    std::size_t live_count() const noexcept { return index_.size(); }

    // Makes room so that `extra` further new names need no allocation in the
    // table itself (their texts may still allocate).
    void reserve(std::size_t extra);

    // Bytes held by the table beyond the name texts (for memory reports).
    std::size_t overhead_bytes() const noexcept;

private:
    struct Slot {
        std::string text;
        std::uint64_t hash = 0;
        std::uint32_t refs = 0;  // 0 marks a free slot
    };

    struct IdHash {
        using is_transparent = void;
        using is_avalanching = void;  // SipHash output needs no extra mixing
        const NameTable* table;
        std::size_t operator()(NameId id) const noexcept { return table->slots_[id].hash; }
        std::size_t operator()(const HashedName& name) const noexcept { return name.hash; }
    };

    struct IdEqual {
        using is_transparent = void;
        const NameTable* table;
        bool operator()(NameId a, NameId b) const noexcept { return a == b; }
        bool operator()(const HashedName& name, NameId id) const noexcept {
            return table->slots_[id].text == name.text;
        }
        bool operator()(NameId id, const HashedName& name) const noexcept {
            return table->slots_[id].text == name.text;
        }
    };

    HashKey key_;
    std::vector<Slot> slots_;
    std::vector<NameId> free_ids_;
    boost::unordered_flat_set<NameId, IdHash, IdEqual> index_;
};

}  // namespace cortexa
