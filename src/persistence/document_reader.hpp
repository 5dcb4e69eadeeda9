#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "store/adjacency_store.hpp"

namespace cortexa {

// Where reading a document failed; it decides the prefix of the message.
enum class ReadStage {
    syntax,        // the text is not one JSON value
    version,       // written by a newer engine
    graph,         // the "graph" member of a versioned document
    legacy_graph,  // a document without a version, read whole as the graph
};

struct ReadFault {
    ReadStage stage = ReadStage::syntax;
    std::string description;
};

// Either the store that a document describes, or why there is none.
struct ReadResult {
    std::unique_ptr<AdjacencyStore> store;
    ReadFault fault;  // meaningful only when store is null
};

// Reads a graph document into a new store. Duplicate member names resolve
// last-wins at every level; when several parts of a document are faulty, the
// fault reported is the one whose member names sort first (byte order, at
// each level in turn), and within an edge a faulty value comes before a
// missing member.
ReadResult read_document(std::string_view text);

}  // namespace cortexa
