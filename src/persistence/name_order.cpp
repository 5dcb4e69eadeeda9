// Sorting a store's names by their bytes, compared eight bytes at a time as integers.
#include "persistence/name_order.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cortexa {
namespace {

// One name during the sort: its bytes [depth, depth + 8) as a number that
// orders like them (zero past the name's end), then how many of its bytes
// remain from `depth` (9 for "more than eight"), then its id. Ordering by
// the first two orders by the bytes from `depth` on, provided the names
// agree before it: a name that ends inside the eight bytes is a prefix of
// any longer name with the same word, and of two that end there the shorter
// is a prefix of the other. The id only makes the order total.
struct Key {
    std::uint64_t word;
    std::uint64_t rest;  // remaining (capped at 9) << 32 | id

    bool operator<(const Key& other) const noexcept {
        return word != other.word ? word < other.word : rest < other.rest;
    }
    NameId id() const noexcept { return static_cast<NameId>(rest); }
    bool continues() const noexcept { return (rest >> 32) > 8; }
};

constexpr std::size_t kWord = 8;

Key key_at(std::string_view name, NameId id, std::size_t depth) noexcept {
    const std::size_t remaining = name.size() - depth;
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + depth, std::min(remaining, kWord));
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    const std::uint64_t length_class = std::min<std::size_t>(remaining, kWord + 1);
    return {word, length_class << 32 | id};
}

struct Range {
    std::size_t begin;
    std::size_t end;
    std::size_t depth;
};

}  // namespace

std::vector<NameId> ids_in_name_order(const AdjacencyStore& adj) {
    const std::size_t count = adj.id_bound();
    std::vector<Key> keys(count);
    for (std::size_t id = 0; id < count; ++id)
        keys[id] = key_at(adj.name(static_cast<NameId>(id)), static_cast<NameId>(id), 0);

    // Sort by the first word, then each run of names that share their words
    // so far and go on by the next word; an explicit stack, since a run of
    // long names with a long common prefix goes as deep as that prefix.
    std::vector<Range> pending{{0, count, 0}};
    while (!pending.empty()) {
        const Range range = pending.back();
        pending.pop_back();
        const auto first = keys.begin() + static_cast<std::ptrdiff_t>(range.begin);
        std::sort(first, keys.begin() + static_cast<std::ptrdiff_t>(range.end));
        for (std::size_t i = range.begin; i < range.end;) {
            std::size_t j = i + 1;
            while (j < range.end && keys[j].word == keys[i].word && keys[i].continues() &&
                   keys[j].continues())
                ++j;
            if (j - i > 1) {
                const std::size_t depth = range.depth + kWord;
                for (std::size_t k = i; k < j; ++k)
                    keys[k] = key_at(adj.name(keys[k].id()), keys[k].id(), depth);
                pending.push_back({i, j, depth});
            }
            i = j;
        }
    }

    std::vector<NameId> ids(count);
    for (std::size_t i = 0; i < count; ++i) ids[i] = keys[i].id();
    return ids;
}

}  // namespace cortexa
