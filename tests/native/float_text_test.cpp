// Floats are printed from their own exact integer digits where they fit, and from the
// library's shortest double digits elsewhere; both routes must give the same bytes. This
// checks write_float against write_double of the widened value (which always takes the
// library's route) on a spread of bit patterns, or on every one of the 2^32 with
// --every-float (a few minutes; not part of the suite).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string_view>

#include "checks.hpp"
#include "persistence/json/json_text.hpp"

namespace {

using cortexa::json_text::kMaxNumberText;

std::uint64_t mismatches = 0;

void check_bits(std::uint32_t bits) {
    const float value = std::bit_cast<float>(bits);
    char ours[kMaxNumberText];
    char expected[kMaxNumberText];
    const std::string_view printed(
        ours, static_cast<std::size_t>(cortexa::json_text::write_float(ours, value) - ours));
    std::string_view wanted;
    if (std::isnan(value)) {
        wanted = "null";
    } else if (std::isinf(value)) {
        wanted = value > 0 ? "1e+39" : "-1e+39";
    } else {
        const char* const end =
            cortexa::json_text::write_double(expected, static_cast<double>(value));
        wanted = std::string_view(expected, static_cast<std::size_t>(end - expected));
    }
    if (printed == wanted) return;
    if (++mismatches <= 20)
        std::fprintf(stderr, "bits 0x%08x: printed %.*s, expected %.*s\n", bits,
                     static_cast<int>(printed.size()), printed.data(),
                     static_cast<int>(wanted.size()), wanted.data());
    CHECK(printed == wanted);
}

// The floats on both sides of `value`, `reach` steps each way, of both signs.
void check_around(float value, int reach) {
    const auto middle = std::bit_cast<std::uint32_t>(std::fabs(value));
    for (int step = -reach; step <= reach; ++step) {
        const std::uint32_t bits = middle + static_cast<std::uint32_t>(step);
        check_bits(bits);
        check_bits(bits ^ 0x8000'0000u);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--every-float") == 0) {
        for (std::uint64_t bits = 0; bits <= std::numeric_limits<std::uint32_t>::max(); ++bits)
            check_bits(static_cast<std::uint32_t>(bits));
        std::printf("every float checked, %llu mismatches\n",
                    static_cast<unsigned long long>(mismatches));
        return cortexa::testing::finish("float_text_test --every-float");
    }

    // The edges of the exact route's range and of the layouts, powers of two
    // (whose lower neighbour is nearer) and of ten, and the values a memory
    // holds most.
    for (int exponent = -46; exponent <= 39; ++exponent) {
        check_around(static_cast<float>(std::pow(10.0, exponent)), 64);
        check_around(static_cast<float>(2.5 * std::pow(10.0, exponent)), 8);
    }
    for (int exponent = -149; exponent <= 127; ++exponent)
        check_around(std::ldexp(1.0f, exponent), 8);
    for (const float value : {0.5f, 0.1f, 0.01f, 1.0f, 1.1f, 3.9f, 5.0f, 0.3f, 0.7f, 1e-10f, 1e17f,
                              9.99999e16f, 1.00001e-10f, 16777216.0f, 16777215.0f})
        check_around(value, 256);
    check_around(std::numeric_limits<float>::max(), 8);
    check_around(std::numeric_limits<float>::min(), 8);
    check_around(std::numeric_limits<float>::denorm_min(), 8);

    // A spread over every exponent, and random patterns.
    for (std::uint64_t bits = 0; bits <= std::numeric_limits<std::uint32_t>::max(); bits += 4099)
        check_bits(static_cast<std::uint32_t>(bits));
    std::mt19937 random(20261213);
    for (int i = 0; i < 1'000'000; ++i) check_bits(static_cast<std::uint32_t>(random()));
    return cortexa::testing::finish("float_text_test");
}
