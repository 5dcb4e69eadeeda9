#include "persistence/document_reader.hpp"

#include "persistence/streaming_reader.hpp"
#include "persistence/tree_reader.hpp"

namespace cortexa {

ReadResult read_document(std::string_view text) {
    // The streaming reader takes the common documents in one pass; whatever
    // needs last-wins or a fault named by sorted order goes to the tree.
    if (std::optional<ReadResult> done = read_streaming(text)) return std::move(*done);
    return read_with_tree(text);
}

}  // namespace cortexa
