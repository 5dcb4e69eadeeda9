// A cache of the printed text of recently printed 32-bit floats.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "persistence/json/json_text.hpp"

namespace cortexa {

// The printed text of recently printed 32-bit floats, by their bits. Printing
// the shortest digits of a float is the dearest step of writing a document,
// and a graph repeats many values (weights at their ceiling, the default
// salience, resistances raised in fixed steps), so a small direct-mapped
// table keeps the last text printed for each of a few thousand values. It
// only saves work: a value prints the same whether found here or not.
class FloatTexts {
public:
    FloatTexts() : slots_(kSlots) {}

    // Writes `value` as json_text::write_float does, with the same room.
    char* write(char* out, float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        Slot& slot = slots_[(bits * 0x9E3779B1u) >> (32 - kSlotBits)];
        if (slot.size == 0 || slot.bits != bits) {
            char* const end = json_text::write_float(slot.text, value);
            slot.bits = bits;
            slot.size = static_cast<std::uint8_t>(end - slot.text);
        }
        // The whole slot: a fixed-size move is cheaper than one sized to the text.
        std::memcpy(out, slot.text, sizeof slot.text);
        return out + slot.size;
    }

private:
    static constexpr unsigned kSlotBits = 12;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

    struct Slot {
        std::uint32_t bits = 0;
        std::uint8_t size = 0;  // 0 while empty: every printed float has text
        char text[json_text::kMaxNumberText - 5];
    };
    static_assert(sizeof(Slot::text) >= json_text::kLongestFloatText);
    static_assert(sizeof(Slot) == json_text::kMaxNumberText);

    std::vector<Slot> slots_;
};

}  // namespace cortexa
