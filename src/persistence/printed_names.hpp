// Every name of a store printed once as a member name, for the writer to copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "persistence/json/text_buffer.hpp"
#include "store/adjacency_store.hpp"

namespace cortexa {

// Every name of a store printed once as a JSON member name, `"escaped":`,
// laid out one after another in byte order of the names. A document prints
// each name many times (once per entry that points at it), so escaping it
// once and copying it after is cheaper; and since the layout follows the
// names' order, a name's offset orders like the name itself, so a neighbour
// map sorts by plain integers.
class PrintedNames {
public:
    // Where a printed name lies in the text. `offset` orders like the name.
    struct Place {
        std::uint64_t offset;
        std::uint64_t size;  // the bytes of `"escaped":`
    };

    // Bytes that copy() may read past a name's end and write past the copy's
    // end: the caller's room must include them.
    static constexpr std::size_t kSlack = 16;

    explicit PrintedNames(const AdjacencyStore& adj);

    // Every id in byte order of its name (freed ids included: they are empty).
    std::span<const NameId> order() const noexcept { return order_; }

    Place place(NameId id) const noexcept { return places_[id]; }
    const void* address(NameId id) const noexcept { return places_.data() + id; }

    // Copies `size` bytes of the printed names from `offset` to `out` (which
    // has `size` + kSlack bytes of room) in whole 16-byte blocks: one or two
    // moves for most names, rather than a call that sorts out the length.
    static char* copy(char* out, const char* from, std::size_t size) noexcept {
        for (std::size_t i = 0; i < size; i += kSlack) std::memcpy(out + i, from + i, kSlack);
        return out + size;
    }
    char* copy(char* out, std::uint64_t offset, std::size_t size) const noexcept {
        return copy(out, text(offset), size);
    }
    const char* text(std::uint64_t offset) const noexcept { return text_.view().data() + offset; }

private:
    std::vector<NameId> order_;
    std::vector<Place> places_;  // by id
    TextBuffer text_;
};

}  // namespace cortexa
