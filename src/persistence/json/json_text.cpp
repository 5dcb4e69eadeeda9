// Printing JSON text: strings with their escapes, integers, floats in shortest digits.
#include "persistence/json/json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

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
    return write_double(out, static_cast<double>(value));
}

char* write_double(char* out, double value) noexcept {
    if (std::signbit(value)) *out++ = '-';
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) return write_text(out, "0.0");
    // Shortest round-trip digits in the form d[.ddd]e±x.
    char buffer[kMaxNumberText];
    const char* const end =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific).ptr;
    char digits[24];
    std::size_t count = 0;
    const char* p = buffer;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[count++] = *p;
    while (count > 1 && digits[count - 1] == '0') --count;
    const bool negative = p[1] == '-';
    int scientific = 0;
    for (p += 2; p != end; ++p) scientific = scientific * 10 + (*p - '0');
    if (negative) scientific = -scientific;
    return write_layout(out, std::string_view(digits, count), scientific + 1);
}

void append_double(std::string& out, double value) {
    append_with(out, kMaxNumberText, [&](char* at) { return write_double(at, value); });
}

}  // namespace cortexa::json_text
