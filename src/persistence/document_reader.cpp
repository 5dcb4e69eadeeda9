#include "persistence/document_reader.hpp"

#include <string>

#include "persistence/canonical_reader.hpp"
#include "persistence/json/json_number.hpp"
#include "persistence/streaming_reader.hpp"
#include "persistence/tree_reader.hpp"

namespace cortexa {

namespace {

// The streaming reader takes the common documents in one pass; whatever
// needs last-wins or a fault named by sorted order goes to the tree.
ReadResult read_general(std::string_view text) {
    if (std::optional<ReadResult> done = read_streaming(text)) return std::move(*done);
    return read_with_tree(text);
}

}  // namespace

ReadResult read_document(std::string_view text) {
    // Most documents are the writer's own: read without a tokenizer. On
    // anything else its partial store is dropped before the text is read
    // again from the start.
    if (std::unique_ptr<AdjacencyStore> store = read_canonical(text))
        return ReadResult{std::move(store), {}};
    ReadResult result = read_general(text);
    // The parser refuses exponents beyond 32 bits even where the number
    // reads as zero; those are shortened to the same zero and the text read
    // again. Places in the text stay, so any fault reads the same.
    std::string shortened;
    if (!result.store && result.fault.stage == ReadStage::syntax &&
        shorten_long_exponents(text, shortened))
        return read_general(shortened);
    return result;
}

}  // namespace cortexa
