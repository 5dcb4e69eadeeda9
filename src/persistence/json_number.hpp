#pragma once

#include <string_view>

namespace cortexa {

// Reads a JSON number's text as the double nearest to its exact decimal
// value. A magnitude too small for a double reads as a zero of the same sign;
// one beyond the largest double is refused (returns false).
bool exact_double(std::string_view text, double& out) noexcept;

}  // namespace cortexa
