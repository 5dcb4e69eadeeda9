// The printers of JSON text: strings, unsigned integers, floats and doubles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cortexa::json_text {

// The printers write at `out` and return the end of what they wrote. The
// caller provides the room: at most the bounds below.
inline constexpr std::size_t kMaxUnsignedText = 20;
inline constexpr std::size_t kMaxNumberText = 32;
// The longest text write_float writes: "-0.00009999999747378752" and the like.
inline constexpr std::size_t kLongestFloatText = 24;
inline constexpr std::size_t max_string_text(std::size_t bytes) noexcept { return 2 + 6 * bytes; }

// `text` as a JSON string: only '"', '\\' and control characters are
// escaped; every other byte, non-ASCII UTF-8 included, is copied as is.
char* write_string(char* out, std::string_view text) noexcept;

char* write_unsigned(char* out, std::uint64_t value) noexcept;

// A 32-bit float: the shortest decimal digits that read back as the same
// 64-bit value, laid out as plain decimal for moderate exponents and in
// e-notation beyond; an infinity as 1e+39 or -1e+39, NaN as null.
char* write_float(char* out, float value) noexcept;

// A finite double in the same layout, from its own shortest digits.
char* write_double(char* out, double value) noexcept;

// write_double, appended to a string (for messages and other cold paths).
void append_double(std::string& out, double value);

}  // namespace cortexa::json_text
