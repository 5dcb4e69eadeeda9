#include "persistence/json_number.hpp"

#include <charconv>
#include <cstdint>

namespace cortexa {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The decimal exponent e with 10^(e-1) <= |value| < 10^e, for the text of a
// JSON number that is not zero. Only its sign matters, so the exponent part
// saturates instead of overflowing.
std::int64_t decimal_magnitude(std::string_view text) noexcept {
    std::size_t i = text.front() == '-' ? 1 : 0;
    std::int64_t integer_digits = 0;
    std::int64_t lead = 0;  // exponent of the first significant digit, once found
    bool found = false;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        ++integer_digits;
        if (!found && text[i] != '0') {
            found = true;
            lead = -integer_digits;  // corrected by the digit count below
        }
    }
    if (found) lead += integer_digits + 1;
    if (i < text.size() && text[i] == '.') {
        std::int64_t place = 0;
        for (++i; i < text.size() && is_digit(text[i]); ++i) {
            --place;
            if (!found && text[i] != '0') {
                found = true;
                lead = place + 1;
            }
        }
    }
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        for (; i < text.size() && is_digit(text[i]); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        if (negative) exponent = -exponent;
    }
    return lead + exponent;
}

}  // namespace

bool exact_double(std::string_view text, double& out) noexcept {
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    if (result.ec == std::errc() && result.ptr == text.data() + text.size()) return true;
    if (result.ec != std::errc::result_out_of_range) return false;
    // Out of range either way: beyond the largest double, or below the
    // smallest subnormal, which rounds to zero.
    if (decimal_magnitude(text) > 0) return false;
    out = text.front() == '-' ? -0.0 : 0.0;
    return true;
}

}  // namespace cortexa
