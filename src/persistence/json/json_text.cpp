// Printing JSON text: strings with their escapes, integers, floats in shortest digits.
#include "persistence/json/json_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "persistence/json/float_digits.hpp"

namespace cortexa::json_text {
namespace {

// Which bytes a string must escape: '"', '\\' and the control characters.
constexpr std::array<bool, 256> kNeedsEscape = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 0x20; ++byte) table[byte] = true;
    table['"'] = table['\\'] = true;
    return table;
}();

char* write_escape(char* out, unsigned char byte) noexcept {
    *out++ = '\\';
    switch (byte) {
        case '"': *out++ = '"'; return out;
        case '\\': *out++ = '\\'; return out;
        case '\b': *out++ = 'b'; return out;
        case '\t': *out++ = 't'; return out;
        case '\n': *out++ = 'n'; return out;
        case '\f': *out++ = 'f'; return out;
        case '\r': *out++ = 'r'; return out;
        default: {
            constexpr char kHex[] = "0123456789abcdef";
            const char escaped[] = {'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
            std::memcpy(out, escaped, sizeof escaped);
            return out + sizeof escaped;
        }
    }
}

char* write_text(char* out, std::string_view text) noexcept {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Lays out the digits d1..dn of a value 0.d1..dn * 10^exponent.
char* write_layout(char* out, std::string_view digits, int exponent) noexcept {
    const auto count = static_cast<int>(digits.size());
    if (exponent > 0 && exponent <= 16) {
        if (count <= exponent) {
            out = write_text(out, digits);
            std::memset(out, '0', static_cast<std::size_t>(exponent - count));
            out += exponent - count;
            return write_text(out, ".0");
        }
        out = write_text(out, digits.substr(0, static_cast<std::size_t>(exponent)));
        *out++ = '.';
        return write_text(out, digits.substr(static_cast<std::size_t>(exponent)));
    }
    if (exponent > -5 && exponent <= 0) {
        out = write_text(out, "0.");
        std::memset(out, '0', static_cast<std::size_t>(-exponent));
        out += -exponent;
        return write_text(out, digits);
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = '.';
        out = write_text(out, digits.substr(1));
    }
    const int scientific = exponent - 1;
    out = write_text(out, scientific < 0 ? "e-" : "e+");
    return std::to_chars(out, out + 8, std::abs(scientific)).ptr;
}

template <class Write>
void append_with(std::string& out, std::size_t room, Write write) {
    const std::size_t size = out.size();
    out.resize(size + room);
    char* const end = write(out.data() + size);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// Digits of a positive double d1..dn, with the exponent of 0.d1..dn × 10^exponent.
struct Digits {
    char text[24];
    std::size_t count;
    int exponent;
};

Digits library_digits(double magnitude) noexcept {
    // Shortest round-trip digits in the form d[.ddd]e±x.
    char buffer[kMaxNumberText];
    const char* const end =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific).ptr;
    Digits digits{};
    const char* p = buffer;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits.text[digits.count++] = *p;
    while (digits.count > 1 && digits.text[digits.count - 1] == '0') --digits.count;
    const bool negative = p[1] == '-';
    int scientific = 0;
    for (p += 2; p != end; ++p) scientific = scientific * 10 + (*p - '0');
    digits.exponent = (negative ? -scientific : scientific) + 1;
    return digits;
}

constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

// The 2 × Pairs decimal digits of `value` (< 100^Pairs), zeros in front.
template <std::size_t Pairs>
void write_pairs(char* out, std::uint64_t value) noexcept {
    for (std::size_t i = Pairs; i-- > 0; value /= 100)
        std::memcpy(out + 2 * i, kDigitPairs.data() + 2 * (value % 100), 2);
}

// The decimal's digits. They are written as three blocks of fixed width
// whose division chains do not wait on each other, then the leading zeros
// are skipped.
Digits decimal_digits(Decimal decimal) noexcept {
    const std::uint64_t value = decimal.digits;
    // floor(log10) from the bit length (1233 / 4096 is just under log10(2)),
    // one too small for some lengths.
    std::size_t count = static_cast<std::size_t>(std::bit_width(value)) * 1233 >> 12;
    if (value >= kPowersOfTen[count]) ++count;
    constexpr std::uint64_t kBlock = 100'000'000;
    char padded[2 * kMaxUnsignedText] = {};
    write_pairs<2>(padded, value / kBlock / kBlock);
    write_pairs<4>(padded + 4, value / kBlock % kBlock);
    write_pairs<4>(padded + 12, value % kBlock);
    Digits digits{};
    static_assert(sizeof digits.text >= kMaxUnsignedText);
    std::memcpy(digits.text, padded + kMaxUnsignedText - count, kMaxUnsignedText);
    digits.count = count;
    digits.exponent = decimal.exponent + static_cast<int>(count);
    return digits;
}

// A finite value: its sign, then its magnitude's digits from `digits_of`.
template <class DigitsOf>
char* write_finite(char* out, double value, DigitsOf digits_of) noexcept {
    if (std::signbit(value)) *out++ = '-';
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) return write_text(out, "0.0");
    const Digits digits = digits_of(magnitude);
    return write_layout(out, std::string_view(digits.text, digits.count), digits.exponent);
}

}  // namespace

char* write_string(char* out, std::string_view text) noexcept {
    *out++ = '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!kNeedsEscape[byte]) continue;
        out = write_text(out, text.substr(run, i - run));
        out = write_escape(out, byte);
        run = i + 1;
    }
    out = write_text(out, text.substr(run));
    *out++ = '"';
    return out;
}

char* write_unsigned(char* out, std::uint64_t value) noexcept {
    return std::to_chars(out, out + kMaxUnsignedText, value).ptr;
}

char* write_float(char* out, float value) noexcept {
    // JSON has no infinity: a number beyond the float range stands for it,
    // since reading narrows it back to the infinity of its sign.
    if (std::isnan(value)) return write_text(out, "null");
    if (std::isinf(value)) return write_text(out, value > 0 ? "1e+39" : "-1e+39");
    // A float's own exact digits where they fit: a fraction of the library's
    // cost, and the same digits (float_text_test checks every float).
    return write_finite(out, static_cast<double>(value), [](double magnitude) {
        Decimal decimal;
        return widened_float_digits(magnitude, decimal) ? decimal_digits(decimal)
                                                        : library_digits(magnitude);
    });
}

char* write_double(char* out, double value) noexcept {
    return write_finite(out, value, library_digits);
}

void append_double(std::string& out, double value) {
    append_with(out, kMaxNumberText, [&](char* at) { return write_double(at, value); });
}

}  // namespace cortexa::json_text
