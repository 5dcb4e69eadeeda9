// Reading a graph document into a new store, whichever reader it takes.
#pragma once

#include <string_view>

#include "persistence/json/passed_text.hpp"
#include "persistence/read_result.hpp"

namespace cortexa {

// Reads a graph document into a new store. Duplicate member names resolve
// last-wins at every level; when several parts of a document are faulty, the
// fault reported is the one whose member names sort first (byte order, at
// each level in turn), and within an edge a faulty value comes before a
// missing member. `passed` gives back the pages of a mapped text as each
// reading passes them.
ReadResult read_document(std::string_view text, PassedText passed = {});

}  // namespace cortexa
