// Printing a store as its document: sorted members, compact JSON, the same bytes every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "persistence/json/text_buffer.hpp"
#include "store/adjacency_store.hpp"

namespace cortexa {

// Appends the graph document of `adj` to `out`: compact JSON whose members
// are sorted by name at every level, so that the same content always gives
// the same bytes, whatever the store's internal order.
void write_document(const AdjacencyStore& adj, TextBuffer& out);

// Where a document goes when it is printed in pieces rather than kept whole.
class DocumentSink {
public:
    // Takes the next piece of the text; returning false stops the printing.
    virtual bool take(std::string_view piece) = 0;

protected:
    ~DocumentSink() = default;
};

// Prints the same document in pieces of about `piece_size` bytes (the last
// may be shorter), handing each to `sink` as soon as it is full, so that the
// whole text never needs to be in memory. Returns false as soon as the sink
// refuses a piece.
bool write_document(const AdjacencyStore& adj, DocumentSink& sink, std::size_t piece_size);

}  // namespace cortexa
