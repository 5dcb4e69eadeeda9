// Choosing the reader for a document: canonical, then streaming, then the tree.
#include "persistence/document_reader.hpp"

#include "persistence/canonical_reader.hpp"
#include "persistence/streaming_reader.hpp"
#include "persistence/tree_reader.hpp"

namespace cortexa {

ReadResult read_document(std::string_view text, PassedText passed) {
    // Most documents are the writer's own: read without a tokenizer. On
    // anything else its partial store is dropped before the text is read
    // again from the start.
    if (std::unique_ptr<AdjacencyStore> store = read_canonical(text, passed))
        return ReadResult{std::move(store), {}};
    // The streaming reader takes the common documents in one pass; whatever
    // needs last-wins or a fault named by sorted order goes to the tree.
    if (std::optional<ReadResult> done = read_streaming(text, passed)) return std::move(*done);
    return read_with_tree(text, passed);
}

}  // namespace cortexa
