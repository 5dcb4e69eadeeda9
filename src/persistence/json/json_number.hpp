// Reading JSON numbers exactly: the nearest double to a number's decimal text.
#pragma once

#include <cstdint>
#include <string_view>

namespace cortexa {

// Reads a JSON number's text as the double nearest to its exact decimal
// value. A magnitude too small for a double reads as a zero of the same sign;
// one beyond the largest double is refused (returns false).
bool exact_double(std::string_view text, double& out) noexcept;

// The scanners of the document's own layout. Each reads the number that
// starts at `at` and ends before `end`, and returns where it stops, or
// nullptr when the text there is not a number of that form (the caller then
// leaves the text to a general reader, so these may refuse more than JSON
// does, never less).

// A JSON integer that fits 64 bits: no sign, fraction or exponent.
const char* scan_unsigned(const char* at, const char* end, std::uint64_t& out) noexcept;

// A JSON number with a fraction or an exponent (or both), read as the
// double nearest to it, exactly as exact_double reads it; refused when its
// magnitude is beyond the range of a double or below its smallest
// subnormal.
const char* scan_fraction(const char* at, const char* end, double& out) noexcept;

}  // namespace cortexa
