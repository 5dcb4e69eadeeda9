// The document's own numbers are read by scanners that take shortcuts (a
// multiplication by an exact power of ten in place of a full conversion).
// This checks them against std::from_chars on many random and edge texts:
// every number they accept must read to the same bits and stop where the
// number ends, and every text that is not a number of their form must be
// refused. Each text lies at the very end of its own allocation, so a read
// past it shows under AddressSanitizer.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "checks.hpp"
#include "persistence/json/json_number.hpp"
#include "persistence/json/json_text.hpp"

namespace {

using cortexa::testing::fail;

// True for the JSON numbers with a fraction or an exponent.
bool has_fraction_or_exponent(std::string_view text) {
    return text.find_first_of(".eE") != std::string_view::npos;
}

// `text` followed by `after`, alone in an allocation of exactly that size.
struct Placed {
    std::unique_ptr<char[]> bytes;
    const char* begin;
    const char* number_end;
    const char* end;
};

Placed place(std::string_view text, std::string_view after) {
    Placed placed;
    placed.bytes = std::make_unique<char[]>(text.size() + after.size());
    std::memcpy(placed.bytes.get(), text.data(), text.size());
    std::memcpy(placed.bytes.get() + text.size(), after.data(), after.size());
    placed.begin = placed.bytes.get();
    placed.number_end = placed.begin + text.size();
    placed.end = placed.number_end + after.size();
    return placed;
}

// `text` must be a valid JSON number; `after` is what follows it.
void check_fraction(std::string_view text, std::string_view after = "") {
    double expected = 0.0;
    const auto reference = std::from_chars(text.data(), text.data() + text.size(), expected);
    bool in_range = reference.ec == std::errc() && reference.ptr == text.data() + text.size();
    // Out of range below the smallest double (every such text here has a
    // negative exponent), a number reads as a zero of its sign.
    if (reference.ec == std::errc::result_out_of_range &&
        (text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos)) {
        in_range = true;
        expected = text.front() == '-' ? -0.0 : 0.0;
    }
    const Placed placed = place(text, after);
    double read = 0.0;
    const char* const stop = cortexa::scan_fraction(placed.begin, placed.end, read);
    if (!has_fraction_or_exponent(text) || !in_range) {
        if (stop != nullptr) fail("scan_fraction took what it must refuse", text);
        return;
    }
    if (stop == nullptr) return fail("scan_fraction refused", text);
    if (stop != placed.number_end) return fail("scan_fraction stopped elsewhere", text);
    if (std::bit_cast<std::uint64_t>(read) != std::bit_cast<std::uint64_t>(expected))
        fail("scan_fraction read other bits than from_chars", text);
    // And as the readers see it: exact_double agrees.
    double exact = 0.0;
    if (!cortexa::exact_double(text, exact) ||
        std::bit_cast<std::uint64_t>(exact) != std::bit_cast<std::uint64_t>(read))
        fail("scan_fraction and exact_double differ", text);
}

void check_refused(std::string_view text) {
    const Placed placed = place(text, "");
    double read = 0.0;
    std::uint64_t integer = 0;
    if (cortexa::scan_fraction(placed.begin, placed.end, read) == placed.end)
        fail("scan_fraction took a malformed number whole", text);
    if (cortexa::scan_unsigned(placed.begin, placed.end, integer) == placed.end)
        fail("scan_unsigned took a malformed number whole", text);
}

void check_unsigned(std::string_view text, std::string_view after = "") {
    std::uint64_t expected = 0;
    const auto reference = std::from_chars(text.data(), text.data() + text.size(), expected);
    const bool plain = !text.empty() &&
                       text.find_first_not_of("0123456789") == std::string_view::npos &&
                       (text.size() == 1 || text[0] != '0') && reference.ec == std::errc();
    const Placed placed = place(text, after);
    std::uint64_t read = 0;
    const char* const stop = cortexa::scan_unsigned(placed.begin, placed.end, read);
    if (!plain) {
        if (stop == placed.number_end) fail("scan_unsigned took what it must refuse", text);
        return;
    }
    if (stop != placed.number_end) return fail("scan_unsigned stopped elsewhere", text);
    if (read != expected) fail("scan_unsigned read another value than from_chars", text);
}

std::string digits_of(std::mt19937_64& random, std::size_t count, bool leading_nonzero) {
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) {
        const auto low = (i == 0 && leading_nonzero) ? 1 : 0;
        digits += static_cast<char>('0' + low + static_cast<int>(random() % (10 - low)));
    }
    return digits;
}

// A random JSON number with a fraction, an exponent, or both.
std::string random_number(std::mt19937_64& random) {
    std::string text = random() % 2 ? "-" : "";
    const std::size_t whole = random() % 4 == 0 ? 0 : 1 + random() % 18;
    text += whole == 0 ? "0" : digits_of(random, whole, true);
    const unsigned form = static_cast<unsigned>(random() % 3);
    if (form != 1) text += "." + digits_of(random, 1 + random() % 20, false);
    if (form != 0) {
        text += random() % 2 ? "e" : "E";
        const unsigned sign = static_cast<unsigned>(random() % 3);
        if (sign == 1) text += "-";
        if (sign == 2) text += "+";
        text += std::to_string(random() % 40);
    }
    return text;
}

}  // namespace

int main() {
    std::mt19937_64 random(20261213);

    // Edges of the shortcut.
    const char* const shortcut_edges[] = {
        // Zeros, signed and with exponents, and one.
        "0.0", "-0.0", "0.0e0", "0e5", "-0E-5", "1.0",
        // 1e22, the largest power of ten that a double holds exactly, and past it.
        "1e22", "1e23", "1.0e-22", "1e-23",
        // 2^53 and around it, fifteen and sixteen digits.
        "9007199254740992.0", "9007199254740993.0", "900719925474099.3", "999999999999999.9",
        "123456789012345.0", "1234567890123456.0", "0.000000000000001",
        // Everyday decimals.
        "1.5e-05", "4.5e+15", "0.1", "0.2", "0.30000000000000004",
        // The writer's stand-ins for the infinities; the largest and the smallest float.
        "1e+39", "-1e+39", "3.4028234663852886e+38", "1.401298464324817e-45",
        // Doubles at the ends of their range, subnormal ones, and past the range.
        "2.2250738585072014e-308", "4.9406564584124654e-324", "1e-400", "-1e-400", "1e400",
        "1.7976931348623157e308", "1.7976931348623159e308",
        // Long texts, and an exponent on a fraction.
        "0.00009999999747378752", "100000000000000000000000.0", "123.456e-300"};
    for (const char* text : shortcut_edges) check_fraction(text);
    // Exponents beyond 32 bits: a zero below the range, and a zero mantissa
    // is zero whatever its exponent.
    for (const char* text : {"1e-2147483648", "-1e-99999999999999999999", "0e99999999999999999999",
                             "0e-99999999999999999999", "-0.0e-99999999999999999999"})
        check_fraction(text);
    for (const char* text : {"1e99999999999999999999", "-2.5E+2147483648"}) {
        double read = 0.0;
        const Placed placed = place(text, "");
        if (cortexa::scan_fraction(placed.begin, placed.end, read) != nullptr)
            fail("scan_fraction took a number beyond the range", text);
    }

    // Every float as the writer prints it, from random bits and from
    // values near powers of ten.
    for (int i = 0; i < 400'000; ++i) {
        float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (i % 2 == 1) {
            const double scale = std::pow(10.0, static_cast<double>(random() % 40) - 20.0);
            value = static_cast<float>(scale * static_cast<double>(random() % 100'000) / 1000.0);
        }
        if (!std::isfinite(value)) continue;
        char buffer[cortexa::json_text::kMaxNumberText];
        const char* const end = cortexa::json_text::write_float(buffer, value);
        check_fraction(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), ",");
    }

    // Short decimals, mostly on the shortcut, and random shapes of every
    // length on both sides of it.
    for (int i = 0; i < 400'000; ++i) {
        const std::uint64_t mantissa = random() % 1'000'000'000'000'000ULL;
        const int point = static_cast<int>(random() % 16);
        std::string text = std::to_string(mantissa);
        while (static_cast<int>(text.size()) <= point) text.insert(0, "0");
        text.insert(text.size() - static_cast<std::size_t>(point), ".");
        if (point == 0) text += "0";
        check_fraction(text, "}");
        check_fraction(random_number(random), i % 2 ? "," : "");
    }

    // Malformed numbers are never taken whole.
    for (const char* text : {"", "-", "01.5", "-01.5", "1.", ".5", "1e", "1e+", "1.e5", "--1.0",
                             "+1.0", "1.0e", "0x1p3", "1..0", "00"})
        check_refused(text);
    // Plain integers are not fractions.
    for (const char* text : {"0", "-0", "15", "-15"}) check_fraction(text);

    // Unsigned integers: every one that fits 64 bits taken; larger ones,
    // leading zeros and signs refused.
    for (const char* text : {"0", "7", "10", "1844674407370955161", "9999999999999999999",
                             "18446744073709551615", "18446744073709551616", "18446744073709551625",
                             "19999999999999999999", "99999999999999999999",
                             "100000000000000000000", "00", "01", "-1", "+1", "", "1.0", "1e3"})
        check_unsigned(text, ",");
    for (int i = 0; i < 400'000; ++i) {
        const std::uint64_t value = random() >> (random() % 64);
        check_unsigned(std::to_string(value), i % 2 ? "}" : "");
        // Twenty digits, most beyond 64 bits, some just within.
        std::string large = "1" + digits_of(random, 19, false);
        if (i % 3 == 0) large.replace(0, 4, "1844");
        check_unsigned(large, i % 2 ? "," : "");
    }

    return cortexa::testing::finish("number scan test");
}
