// What reading a document gives: a store, or the stage and message of its fault.
#pragma once

#include <memory>
#include <string>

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

}  // namespace cortexa
