// The shortest round-trip digits of a float widened to double, in exact integer arithmetic.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace cortexa::json_text {

// A positive decimal number: digits × 10^exponent.
struct Decimal {
    std::uint64_t digits;
    int exponent;
};

namespace float_digits_detail {

// Exact products of a significand and a power of five need 119 bits.
__extension__ typedef unsigned __int128 Wide;

inline constexpr int kLargestPower = 27;  // 5^27 < 2^63

inline constexpr std::array<std::uint64_t, kLargestPower + 1> kPowersOfFive = [] {
    std::array<std::uint64_t, kLargestPower + 1> powers{};
    powers[0] = 1;
    for (int i = 1; i <= kLargestPower; ++i) powers[i] = powers[i - 1] * 5;
    return powers;
}();

// value × 10^places, rounded down, and whether anything was dropped, for a
// value given as units × 2^shift (units < 2^56): since 10^p = 5^p × 2^p, the
// product units × 5^p (under 2^119) needs one multiplication and one shift.
struct Scaled {
    std::uint64_t whole;
    Wide dropped;  // the bits shifted out
    Wide half;     // what `dropped` is at exactly one half
};

inline Scaled scale(std::uint64_t units, int shift, int places) noexcept {
    const Wide product = static_cast<Wide>(units) * kPowersOfFive[static_cast<unsigned>(places)];
    const int right = -(shift + places);
    if (right <= 0) return {static_cast<std::uint64_t>(product << -right), 0, 1};
    const Wide one = 1;
    return {static_cast<std::uint64_t>(product >> right), product & ((one << right) - 1),
            one << (right - 1)};
}

}  // namespace float_digits_detail

// The digits std::to_chars gives for the shortest round trip of the double
// `magnitude` (positive, finite), computed here without its general-purpose
// tables: the fewest digits that read back as the same double, and of those
// the nearest to it (a tie to the even). The caller passes a float widened
// to double, whose 53-bit significand ends in 29 zero bits, so it is even
// and the round-trip interval keeps its ends. Returns false, leaving `out`
// alone, outside [1e-10, 1e17), where the exact products would not fit.
inline bool widened_float_digits(double magnitude, Decimal& out) noexcept {
    using namespace float_digits_detail;
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0 || (fraction & 1) != 0) return false;  // subnormal, or not from a float
    const std::uint64_t significand = fraction | std::uint64_t{1} << 52;
    const int binary_exponent = biased - 1075;  // magnitude = significand × 2^binary_exponent
    // In quarters of the last place, so that the interval's ends are whole:
    // half a place above, and half a place below, or a quarter at a power of
    // two, whose lower neighbour is half as far.
    const std::uint64_t units = significand << 2;
    const int shift = binary_exponent - 2;
    const std::uint64_t below = fraction == 0 && biased > 1 ? 1 : 2;

    // Decimal places that give 17 or 18 significant digits: enough for any
    // double, and the scaled values stay under 10^19. floor(log10) of the
    // magnitude is the estimate or one more.
    const int binary_log = binary_exponent + 52;
    const int decimal_log = (binary_log * 78913) >> 18;  // floor(binary_log × log10(2))
    int places = 17 - decimal_log;
    if (places < 0 || places > kLargestPower) return false;

    // The integers n with n / 10^places inside the interval: [low, high].
    const Scaled lower = scale(units - below, shift, places);
    std::uint64_t low = lower.whole + (lower.dropped != 0 ? 1 : 0);
    std::uint64_t high = scale(units + 2, shift, places).whole;
    // Fewer places while the interval still holds a number of that length.
    while ((low + 9) / 10 <= high / 10) {
        if (places == 0) return false;  // a whole number of more than 17 digits
        low = (low + 9) / 10;
        high /= 10;
        --places;
    }
    const Scaled exact = scale(units, shift, places);
    std::uint64_t nearest = exact.whole;
    if (exact.dropped > exact.half || (exact.dropped == exact.half && (nearest & 1) != 0))
        ++nearest;
    nearest = nearest < low ? low : nearest > high ? high : nearest;
    out = {nearest, -places};
    return true;
}

}  // namespace cortexa::json_text
