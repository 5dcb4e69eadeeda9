// UTF-8 and \u escapes as JSON strings carry them: the one check of a
// multi-byte character and the one decoder of an escape's four hex digits,
// for the canonical reader and the syntax-fault scanner alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cortexa {

// How a multi-byte UTF-8 character checks out (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF).
struct Utf8Check {
    std::size_t length;  // of the well-formed character, or 0
    std::size_t good;    // bytes before the first one that is wrong or missing
};

// Checks the character at `at`, whose first byte is 0x80 or above.
inline Utf8Check check_utf8(const unsigned char* at, const unsigned char* end) noexcept {
    const unsigned lead = at[0];
    std::size_t length = 0;
    unsigned low = 0x80;  // the range of the first continuation byte
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i == end || at[i] < low || at[i] > high) return {0, i};
        low = 0x80;
        high = 0xBF;
    }
    return {length, length};
}

// The code unit of a \u escape's digits.
struct HexUnit {
    std::uint32_t value;
    std::size_t digits;  // 4, or the count before the first that is no hex digit or missing
};

inline HexUnit read_hex4(const char* at, const char* end) noexcept {
    HexUnit unit{0, 0};
    for (; unit.digits < 4 && at + unit.digits != end; ++unit.digits) {
        const char c = at[unit.digits];
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            digit = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        } else {
            break;
        }
        unit.value = unit.value * 16 + digit;
    }
    return unit;
}

}  // namespace cortexa
