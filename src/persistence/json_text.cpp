/*
 * Appends JSON scalars to a std::string: strings with only the escapes JSON requires, unsigned
 * integers, and floats and doubles in a fixed layout. append_double takes the shortest round-trip
 * digits that std::to_chars gives in scientific form. It strips the point and the exponent to get
 * a bare digit run and hands that run to append_layout, with the exponent rewritten for the form
 * 0.d1..dn. append_float prints null for non-finite values and otherwise widens to double, so both
 * share one layout.
 */
#include "persistence/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace cortexa::json_text {
namespace {

bool needs_escape(unsigned char byte) noexcept {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

void append_escape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: {
            constexpr char kHex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
            out.append(escaped, sizeof escaped);
        }
    }
}

// Lays out the digits d1..dn of a value 0.d1..dn * 10^exponent.
void append_layout(std::string& out, std::string_view digits, int exponent) {
    const auto count = static_cast<int>(digits.size());
    // Plain form with the point inside or after the digits: digits "1" with exponent 3 give
    // "100.0", and "12345" with exponent 4 give "1234.5".
    if (exponent > 0 && exponent <= 16) {
        if (count <= exponent) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent - count), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exponent));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exponent));
        }
    } else if (exponent > -5 && exponent <= 0) {
        // Small magnitudes down to 0.0000d: digits "1" with exponent -2 give "0.001".
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent), '0');
        out += digits;
    } else {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out += digits.substr(1);
        }
        // The layout exponent counts from 0.d1, so one is taken off for d1.d2 form: digits "1"
        // with exponent 18 give "1e+17", and exponent -5 gives "1e-6".
        const int scientific = exponent - 1;
        out += scientific < 0 ? "e-" : "e+";
        char buffer[8];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::abs(scientific)).ptr;
        out.append(buffer, end);
    }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!needs_escape(byte)) continue;
        out.append(text.data() + run, i - run);
        append_escape(out, byte);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

void append_unsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void append_float(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_double(out, static_cast<double>(value));
}

void append_double(std::string& out, double value) {
    // Sign first, so -0.0 prints as "-0.0".
    if (std::signbit(value)) out += '-';
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        out += "0.0";
        return;
    }
    // Shortest round-trip digits in the form d[.ddd]e±x.
    char buffer[32];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific).ptr;
    const char* mark =
        static_cast<const char*>(std::memchr(buffer, 'e', static_cast<std::size_t>(end - buffer)));
    char digits[24];
    std::size_t count = 0;
    for (const char* p = buffer; p != mark; ++p)
        if (*p != '.') digits[count++] = *p;
    while (count > 1 && digits[count - 1] == '0') --count;
    int scientific = 0;
    // A '+' is skipped because from_chars accepts only '-'; the parsed exponent plus one is the
    // exponent of the 0.d1..dn form.
    std::from_chars(mark + (mark[1] == '+' ? 2 : 1), end, scientific);
    append_layout(out, std::string_view(digits, count), scientific + 1);
}

}  // namespace cortexa::json_text
