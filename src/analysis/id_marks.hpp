// A set of name ids as one bit per id: the visited sets of the walks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/name_table.hpp"

namespace cortexa {

// One bit per name id: the visited sets of the graph walks. A bit per id
// keeps the set of a million-name graph within 128 KiB, so the lookup per
// traversed entry stays in cache.
class IdMarks {
public:
    IdMarks() = default;
    explicit IdMarks(std::size_t id_bound) : words_((id_bound + 63) / 64) {}

    // Unmarks everything and makes room for ids below `id_bound`.
    void reset(std::size_t id_bound) { words_.assign((id_bound + 63) / 64, 0); }

    bool contains(NameId id) const noexcept { return (words_[id >> 6] >> (id & 63)) & 1u; }

    void insert(NameId id) noexcept { words_[id >> 6] |= bit(id); }

    // Marks `id`; true when it was not marked before.
    bool insert_new(NameId id) noexcept {
        std::uint64_t& word = words_[id >> 6];
        const std::uint64_t mask = bit(id);
        if (word & mask) return false;
        word |= mask;
        return true;
    }

private:
    static std::uint64_t bit(NameId id) noexcept { return std::uint64_t{1} << (id & 63); }

    std::vector<std::uint64_t> words_;
};

}  // namespace cortexa
