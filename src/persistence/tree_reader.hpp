// Reading a document the careful way: the whole tree, every fault named.
#pragma once

#include <string_view>

#include "persistence/json/passed_text.hpp"
#include "persistence/read_result.hpp"

namespace cortexa {

// Reads a document the careful way: parses it whole into a tree of JSON
// values (repeated member names resolved last-wins), then walks every object
// in the byte order of its member names, so that of several faults the one
// whose names sort first is reported. Handles every document; the streaming
// reader leaves it the ones that need this care.
ReadResult read_with_tree(std::string_view text, PassedText passed = {});

}  // namespace cortexa
