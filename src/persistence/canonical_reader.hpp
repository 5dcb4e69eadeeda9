// The fast reader of documents in the writer's own layout; anything else goes to the others.
#pragma once

#include <memory>
#include <string_view>

#include "persistence/json/passed_text.hpp"
#include "store/adjacency_store.hpp"

namespace cortexa {

// Reads a document laid out exactly as the writer lays it out (members in
// its order, no whitespace but after the end, every name once) without a
// general tokenizer: the punctuation and member names are compared whole,
// and only names and numbers are scanned.
//
// Returns nothing on anything else, from a space to a repeated name, a
// value out of range or a newer version: the caller then reads the text
// again from its start with a general reader, which takes or words it. What
// it returns is the very store the general readers build from that text.
std::unique_ptr<AdjacencyStore> read_canonical(std::string_view text, PassedText passed = {});

}  // namespace cortexa
