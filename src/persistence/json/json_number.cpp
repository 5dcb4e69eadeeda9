// Reading a JSON number's text as the nearest double.
#include "persistence/json/json_number.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

// libc++'s from_chars for a double takes about twice as long as libstdc++'s,
// which is fast_float inside, and the documents' long numbers go through it:
// under libc++ (the wheels' C++ library) fast_float is called directly.
// Both round correctly, so each reads every text as the same double.
#if defined(_LIBCPP_VERSION) && __has_include(<fast_float/fast_float.h>)
#include <fast_float/fast_float.h>
#define CORTEXA_FAST_FLOAT 1
#else
#define CORTEXA_FAST_FLOAT 0
#endif

namespace cortexa {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// std::from_chars for a double, range errors included.
std::from_chars_result read_double(std::string_view text, double& out) noexcept {
    const char* const first = text.data();
    const char* const last = first + text.size();
#if CORTEXA_FAST_FLOAT
    const auto read = fast_float::from_chars(first, last, out);
    std::from_chars_result result{read.ptr, read.ec};
    // fast_float reads a number beyond the largest double as an infinity
    // and reports nothing; JSON has no infinity, so that is a range error.
    // Below the smallest double it gives the zero of the number's sign,
    // which is what a range error there comes to (see exact_double).
    if (result.ec == std::errc() && std::isinf(out)) result.ec = std::errc::result_out_of_range;
    return result;
#else
    return std::from_chars(first, last, out);
#endif
}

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
    const auto result = read_double(text, out);
    if (result.ec == std::errc() && result.ptr == text.data() + text.size()) return true;
    if (result.ec != std::errc::result_out_of_range) return false;
    // Out of range either way: beyond the largest double, or below the
    // smallest subnormal, which rounds to zero. A zero mantissa is zero
    // whatever its exponent.
    const std::size_t mantissa_end = text.find_first_of("eE");
    const bool zero =
        text.substr(0, mantissa_end).find_first_of("123456789") == std::string_view::npos;
    if (!zero && decimal_magnitude(text) > 0) return false;
    out = text.front() == '-' ? -0.0 : 0.0;
    return true;
}

namespace {

// Exponents from here on have more digits than the parser takes.
constexpr std::size_t kLongExponent = 10;
// A shortened exponent below zero: nine nines, the most the parser takes
// whatever the fraction. Any mantissa with fewer integer digits than this
// bound stays far below the smallest double under it.
constexpr std::string_view kShortExponent = "999999999";
constexpr std::size_t kMantissaBound = 999'999'000;

// Rewrites the number that starts at `at` when its exponent is too long
// and the number reads as zero; returns where the number ends.
std::size_t shorten_number(std::string_view text, std::size_t at, std::string& shortened,
                           bool& changed) {
    const std::size_t end = text.size();
    if (text[at] == '-') ++at;
    bool zero = true;
    std::size_t integer_digits = 0;
    for (; at < end && is_digit(text[at]); ++at, ++integer_digits) zero &= text[at] == '0';
    if (at < end && text[at] == '.')
        for (++at; at < end && is_digit(text[at]); ++at) zero &= text[at] == '0';
    if (at == end || (text[at] != 'e' && text[at] != 'E')) return at;
    ++at;
    const bool below = at < end && text[at] == '-';
    if (at < end && (text[at] == '-' || text[at] == '+')) ++at;
    const std::size_t digits = at;
    std::size_t significant = 0;
    for (; at < end && is_digit(text[at]); ++at)
        if (significant > 0 || text[at] != '0') ++significant;
    const bool reads_as_zero = zero || (below && integer_digits < kMantissaBound);
    if (significant < kLongExponent || !reads_as_zero) return at;
    if (!changed) shortened.assign(text);
    changed = true;
    char* const written = shortened.data() + digits;
    std::memset(written, '0', at - digits);
    if (!zero)
        std::memcpy(written + (at - digits) - kShortExponent.size(), kShortExponent.data(),
                    kShortExponent.size());
    return at;
}

}  // namespace

bool shorten_long_exponents(std::string_view text, std::string& shortened) {
    bool changed = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\') ++at;
            ++at;
        } else if (c == '-' || is_digit(c)) {
            at = std::max(shorten_number(text, at, shortened, changed), at + 1);
        } else {
            ++at;
        }
    }
    return changed;
}

namespace {

// The powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = 22;
// Up to this many significant digits a mantissa is below 2^53, so a double
// holds it exactly.
constexpr int kExactDigits = 15;

// Whether the eight bytes at `at` are all digits, and if so their value.
// Numbers in documents are mostly long (times, shortest float digits):
// eight digits are checked and combined in a few word operations.
bool eight_digits(const char* at, std::uint64_t& value) noexcept {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // Each byte 0x30..0x39: its high half is 3, and adding 6 keeps it 3.
    constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0u;
    if (((word & kHighHalves) | (((word + 0x0606060606060606u) & kHighHalves) >> 4)) !=
        0x3333333333333333u)
        return false;
    word -= 0x3030303030303030u;
    // Pairs of digits, then fours, then all eight (the first byte is the
    // most significant digit).
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFu;
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFu;
    value = (word * 10000 + (word >> 32)) & 0xFFFFFFFFu;
    return true;
}

// Reads the digits at `at` into `number`, ten times it per digit (wrapping
// past 19 digits), and returns where they end.
const char* take_digits(const char* at, const char* end, std::uint64_t& number) noexcept {
    std::uint64_t eight = 0;
    while (end - at >= 8 && eight_digits(at, eight)) {
        number = number * 100'000'000u + eight;
        at += 8;
    }
    for (; at != end; ++at) {
        const auto digit = static_cast<unsigned>(*at - '0');
        if (digit > 9) break;
        number = number * 10 + digit;
    }
    return at;
}

}  // namespace

const char* scan_unsigned(const char* at, const char* end, std::uint64_t& out) noexcept {
    if (at == end || !is_digit(*at)) return nullptr;
    if (*at == '0') {
        // JSON allows no leading zero: "0" alone, or something else follows.
        if (at + 1 != end && is_digit(at[1])) return nullptr;
        out = 0;
        return at + 1;
    }
    std::uint64_t value = 0;
    const char* const after = take_digits(at, end, value);
    // Past 19 digits the value wrapped unless it is at most 2^64 - 1, which
    // has 20: texts of the same length compare as their values.
    constexpr std::string_view kLargest = "18446744073709551615";
    const auto count = static_cast<std::size_t>(after - at);
    if (count > kLargest.size() ||
        (count == kLargest.size() && std::string_view(at, count) > kLargest))
        return nullptr;
    out = value;
    return after;
}

const char* scan_fraction(const char* at, const char* end, double& out) noexcept {
    const char* const start = at;
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    if (at == end || !is_digit(*at)) return nullptr;
    // The digits as one integer (wrapping past 19 of them, when it is not
    // used) and how many of them are significant: from the first that is
    // not zero on.
    std::uint64_t mantissa = 0;
    std::int64_t significant = 0;
    if (*at == '0') {
        ++at;
        if (at != end && is_digit(*at)) return nullptr;  // a leading zero
    } else {
        const char* const digits = at;
        at = take_digits(at, end, mantissa);
        significant = at - digits;
    }
    bool plain = true;  // neither fraction nor exponent seen yet
    std::int64_t fraction_digits = 0;
    if (at != end && *at == '.') {
        ++at;
        const char* const digits = at;
        if (significant == 0)
            while (at != end && *at == '0') ++at;
        const char* const kept = at;
        at = take_digits(at, end, mantissa);
        if (at == digits) return nullptr;
        significant += at - kept;
        fraction_digits = at - digits;
        plain = false;
    }
    std::int64_t exponent = 0;
    if (at != end && (*at == 'e' || *at == 'E')) {
        ++at;
        const bool below = at != end && *at == '-';
        if (at != end && (*at == '-' || *at == '+')) ++at;
        const char* const digits = at;
        for (; at != end && is_digit(*at); ++at)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*at - '0');
        if (at == digits) return nullptr;
        if (below) exponent = -exponent;
        plain = false;
    }
    if (plain) return nullptr;
    const std::int64_t power = exponent - fraction_digits;
    if (significant <= kExactDigits && power >= -kLargestExactPower &&
        power <= kLargestExactPower) {
        // Both the mantissa and the power of ten are exact doubles, so one
        // rounded multiplication or division gives the nearest double to the
        // exact quotient, as a full conversion would.
        const auto whole = static_cast<double>(mantissa);
        const double value =
            power >= 0 ? whole * kExactPowers[power] : whole / kExactPowers[-power];
        out = negative ? -value : value;
        return at;
    }
    // The full conversion, which also reads a number below the smallest
    // double as a zero of its sign.
    if (!exact_double(std::string_view(start, static_cast<std::size_t>(at - start)), out))
        return nullptr;
    return at;
}

}  // namespace cortexa
