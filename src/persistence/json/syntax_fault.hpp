// Describing the first syntax fault of a JSON text, with its line and column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "persistence/json/passed_text.hpp"

namespace cortexa {

// Where a parser stopped on a text it refused, and its own short account of
// why: the fallback for when the scan below finds nothing to blame.
struct ParseStop {
    std::size_t offset = 0;
    const char* what = "invalid JSON";
};

// Describes the first syntax fault of a text that is not one complete JSON
// value: what is wrong, then " at line L column C". Lines count from 1; the
// column counts the bytes read on that line up to and including the offending
// byte, so a text that ends too early reports the length of its last line.
//
// The text is scanned again from the start, so the description does not
// depend on how far a parser read ahead; `stop` is used only when the scan
// finds the text well formed. Arrays and objects nested deeper than
// `max_nesting` are a fault, as they are to the parser. `passed` gives back
// the pages of a mapped text behind both scans.
std::string describe_syntax_fault(std::string_view text, std::size_t max_nesting,
                                  const ParseStop& stop, PassedText passed = {});

// `what`, then the place of the byte at `offset` as describe_syntax_fault
// words it: " at line L column C".
std::string describe_fault_at(std::string_view text, std::size_t offset, const char* what);

}  // namespace cortexa
