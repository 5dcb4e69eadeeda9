// The text buffer keeps every byte as it grows through its three kinds of memory: malloc's
// heap, the step to a mapping of its own, and the mapping's own growth by mremap.
#include "persistence/json/text_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "checks.hpp"

namespace {

char byte_at(std::size_t position) noexcept {
    return static_cast<char>('a' + (position * 7 + position / 4096) % 26);
}

bool holds_pattern(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != byte_at(i)) return false;
    return true;
}

// Appends the pattern in pieces of `piece` bytes up to `total`, checking the whole text after
// every growth of its room.
void grow_through(std::size_t first_room, std::size_t piece, std::size_t total) {
    cortexa::TextBuffer text;
    text.room(first_room);
    const char* last_data = text.view().data();
    while (text.size() < total) {
        char* at = text.room(piece);
        const std::size_t start = text.size();
        for (std::size_t i = 0; i < piece; ++i) at[i] = byte_at(start + i);
        text.commit(at + piece);
        if (text.view().data() != last_data) {
            CHECK(holds_pattern(text.view()));
            last_data = text.view().data();
        }
    }
    CHECK(text.size() >= total);
    CHECK(holds_pattern(text.view()));
    text.clear();
    CHECK(text.size() == 0);
    text.append("after clear");
    CHECK(text.view() == "after clear");
}

}  // namespace

int main() {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    grow_through(0, 1000, 20 * kMiB);          // from nothing through the heap to a mapping
    grow_through(12 * kMiB, 4096, 30 * kMiB);  // mapped from the start, then grown
    grow_through(100, 3 * kMiB, 20 * kMiB);    // pieces larger than the step's doubling
    return cortexa::testing::finish("text_buffer_test");
}
