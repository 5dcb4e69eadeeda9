#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cortexa::json_text {

// Appends `text` as a JSON string: only '"', '\\' and control characters are
// escaped; every other byte, non-ASCII UTF-8 included, is copied as is.
void append_string(std::string& out, std::string_view text);

void append_unsigned(std::string& out, std::uint64_t value);

// Appends a 32-bit float: null when not finite; otherwise the shortest
// decimal digits that read back as the same 64-bit value, laid out as plain
// decimal for moderate exponents and in e-notation beyond.
void append_float(std::string& out, float value);

// Appends a finite double in the same layout, from its own shortest digits.
void append_double(std::string& out, double value);

}  // namespace cortexa::json_text
