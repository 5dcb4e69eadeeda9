// Reading JSON numbers exactly: the nearest double to a number's decimal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cortexa {

// Reads a JSON number's text as the double nearest to its exact decimal
// value. A magnitude too small for a double reads as a zero of the same sign;
// one beyond the largest double is refused (returns false).
bool exact_double(std::string_view text, double& out) noexcept;

// The JSON parser refuses every number whose exponent does not fit 32 bits,
// even one that reads as zero: a zero mantissa (`0e-99999999999`), or one far
// below the smallest double (`1e-99999999999`). This copies `text` into
// `shortened` with the exponent digits of each such number rewritten to a
// value of the same length that the parser takes and that reads as the same
// zero, so every other byte, and every place in the text, stays. Returns
// false, leaving `shortened` alone, when there is no such number. A reader
// that meets a syntax fault reads the shortened text instead, if there is
// one: any fault it finds there is the original text's, in the same words. Strings are
// skipped; on a text that is not JSON the rewriting is harmless, as digits
// stay digits.
bool shorten_long_exponents(std::string_view text, std::string& shortened);

// The scanners of the document's own layout. Each reads the number that
// starts at `at` and ends before `end`, and returns where it stops, or
// nullptr when the text there is not a number of that form (the caller then
// leaves the text to a general reader, so these may refuse more than JSON
// does, never less).

// A JSON integer that fits 64 bits: no sign, fraction or exponent.
const char* scan_unsigned(const char* at, const char* end, std::uint64_t& out) noexcept;

// A JSON number with a fraction or an exponent (or both), read as the
// double nearest to it, exactly as exact_double reads it (so a magnitude
// below the smallest double reads as a zero of its sign); refused when its
// magnitude is beyond the range of a double.
const char* scan_fraction(const char* at, const char* end, double& out) noexcept;

}  // namespace cortexa
