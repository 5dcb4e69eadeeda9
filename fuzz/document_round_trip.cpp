// Any bytes go in. A text that loads must print as a document that loads
// again and prints the very same bytes; the streaming reader must agree
// with the tree reader on every text it decides by itself, and the
// canonical reader with the streaming reader on every text it takes, which
// must include every written document; the pieces of a save must add up to
// the whole text. Anything else aborts, and so does
// any memory or undefined-behaviour fault the sanitizers see.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/canonical_reader.hpp"
#include "persistence/document_reader.hpp"
#include "persistence/document_writer.hpp"
#include "persistence/json/text_buffer.hpp"
#include "persistence/streaming_reader.hpp"
#include "persistence/tree_reader.hpp"

namespace {

using cortexa::ReadResult;

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "document_round_trip: %s\n%.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

std::string print(const cortexa::AdjacencyStore& adj) {
    cortexa::TextBuffer out;
    cortexa::write_document(adj, out);
    return std::string(out.view());
}

// Collects the pieces that a save would write to its file.
class Collect final : public cortexa::DocumentSink {
public:
    bool take(std::string_view piece) override {
        text.append(piece);
        return true;
    }
    std::string text;
};

// Same outcome: both refused alike, or both read to the same document.
void check_same(const ReadResult& streamed, const ReadResult& tree) {
    if ((streamed.store == nullptr) != (tree.store == nullptr))
        fail("the readers disagree on whether the text loads");
    if (streamed.store == nullptr) {
        if (streamed.fault.stage != tree.fault.stage ||
            streamed.fault.description != tree.fault.description)
            fail("the readers word the fault differently", streamed.fault.description);
        return;
    }
    if (print(*streamed.store) != print(*tree.store)) fail("the readers read different graphs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Both readers on every text; read_document takes the streaming outcome
    // when there is one, else the tree's.
    const std::optional<ReadResult> streamed = cortexa::read_streaming(text);
    const ReadResult tree = cortexa::read_with_tree(text);
    if (streamed) check_same(*streamed, tree);
    if (const auto canonical = cortexa::read_canonical(text)) {
        if (!streamed || streamed->store == nullptr)
            fail("the canonical reader takes a text that the streaming reader does not");
        if (print(*canonical) != print(*streamed->store))
            fail("the canonical and streaming readers read different graphs");
    }
    const ReadResult& first = streamed ? *streamed : tree;
    if (first.store == nullptr) {
        if (first.fault.description.empty()) fail("a refusal without a description");
        return 0;
    }

    const std::string written = print(*first.store);
    Collect pieces;
    if (!cortexa::write_document(*first.store, pieces, 64)) fail("the sink refused nothing");
    if (pieces.text != written) fail("the pieces of a save differ from the whole text", written);

    if (cortexa::read_canonical(written) == nullptr)
        fail("the canonical reader does not take a written document", written);
    const ReadResult second = cortexa::read_document(written);
    if (second.store == nullptr) fail("a written document does not load", second.fault.description);
    if (second.store->node_count() != first.store->node_count() ||
        second.store->entry_count() != first.store->entry_count())
        fail("a written document loads with other counts", written);
    const std::string again = print(*second.store);
    if (again != written) fail("a written document prints differently", written);
    return 0;
}
