// Reading a document in one pass, with no parsed tree in between.
#pragma once

#include <optional>
#include <string_view>

#include "persistence/json/passed_text.hpp"
#include "persistence/read_result.hpp"

namespace cortexa {

// Reads a document in one pass, building the store as the text streams
// through the parser, with no parsed tree in between. It handles the
// documents that the writer produces and their ordinary variations (members
// in any order, extra members, positional edges, the unversioned form).
//
// Returns nothing when the document needs the careful reading of the tree
// reader: whenever a name repeats (last-wins needs the whole object), the
// graph is given as an array, or any value is faulty (the fault to report
// depends on the sorted order of the names). A syntax fault or a newer
// version is final and returned as such.
std::optional<ReadResult> read_streaming(std::string_view text, PassedText passed = {});

}  // namespace cortexa
