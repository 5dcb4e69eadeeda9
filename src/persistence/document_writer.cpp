#include "persistence/document_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "persistence/document_format.hpp"
#include "persistence/json_text.hpp"

namespace cortexa {
namespace {

using json_text::max_string_text;
using json_text::write_float;
using json_text::write_string;
using json_text::write_unsigned;

// A name to sort by, with its first sixteen bytes as two big-endian numbers,
// so that comparisons rarely reach the name itself, which lies elsewhere in
// memory. Names compare as bytes (unsigned), a name that is a prefix of
// another first: "B" < "a" < "ab" < "é". Names with equal prefixes compare
// in full.
struct SortedName {
    std::uint64_t high;
    std::uint64_t low;
    std::string_view name;
    std::uint32_t item;  // a concept's id or an entry's position

    SortedName(std::string_view text, std::uint32_t what) noexcept
        : high(word_at(text, 0)), low(word_at(text, 8)), name(text), item(what) {}

    bool operator<(const SortedName& other) const noexcept {
        if (high != other.high) return high < other.high;
        if (low != other.low) return low < other.low;
        return name < other.name;
    }

private:
    // Bytes [offset, offset + 8) of `text`, zero beyond its end, as a number
    // that orders like the bytes.
    static std::uint64_t word_at(std::string_view text, std::size_t offset) noexcept {
        std::uint64_t word = 0;
        if (text.size() > offset)
            std::memcpy(&word, text.data() + offset,
                        std::min<std::size_t>(text.size() - offset, 8));
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return word;
    }
};

// The bytes an entry may take beyond its two names: its member names and
// punctuation (163 bytes), its numbers at their longest, and a margin.
constexpr std::size_t kEntryRoom =
    163 + 3 * json_text::kMaxNumberText + 5 * json_text::kMaxUnsignedText + 16;

char* write_literal(char* out, std::string_view text) noexcept {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* write_entry(char* out, std::string_view project, const EdgeHot& edge,
                  const EdgeCold& book) noexcept {
    out = write_literal(out, "{\"created_at\":");
    out = write_unsigned(out, book.created_at);
    out = write_literal(out, ",\"decay_resistance\":");
    out = write_float(out, edge.decay_resistance);
    out = write_literal(out, edge.is_landmark ? ",\"is_landmark\":true" : ",\"is_landmark\":false");
    out = write_literal(out, ",\"last_strengthened\":");
    out = write_unsigned(out, book.last_strengthened);
    out = write_literal(out, ",\"latency_tier\":");
    out = write_unsigned(out, edge.latency_tier);
    out = write_literal(out, ",\"project_id\":");
    out = write_string(out, project);
    out = write_literal(out, ",\"retrieval_count\":");
    out = write_unsigned(out, book.retrieval_count);
    out = write_literal(out, ",\"salience\":");
    out = write_float(out, edge.salience);
    out = write_literal(out, ",\"useful_count\":");
    out = write_unsigned(out, book.useful_count);
    out = write_literal(out, ",\"weight\":");
    out = write_float(out, edge.weight);
    *out++ = '}';
    return out;
}

// Prints into `out`; with a sink, hands the text over whenever it fills.
class Printer {
public:
    Printer(const AdjacencyStore& adj, TextBuffer& out, DocumentSink* sink,
            std::size_t piece_size) noexcept
        : adj_(adj), out_(out), sink_(sink), piece_size_(piece_size) {}

    bool document() {
        std::vector<SortedName> keys;
        keys.reserve(adj_.node_count());
        adj_.for_each_key([&](NameId id, const NeighbourMap&) {
            const std::string_view name = adj_.name(id);
            keys.emplace_back(name, id);
        });
        std::sort(keys.begin(), keys.end());

        out_.append("{\"graph\":{\"adj\":{");
        for (std::size_t i = 0; i < keys.size(); ++i) {
            char* at = out_.room(max_string_text(keys[i].name.size()) + 2);
            if (i > 0) *at++ = ',';
            at = write_string(at, keys[i].name);
            *at++ = ':';
            out_.commit(at);
            if (!neighbours(*adj_.neighbours(keys[i].item))) return false;
        }
        out_.append("}},\"version\":");
        out_.commit(write_unsigned(out_.room(json_text::kMaxUnsignedText), kEngineVersion));
        out_.append("}");
        return sink_ == nullptr || hand_over();
    }

private:
    bool neighbours(const NeighbourMap& map) {
        const auto hot = map.hot();
        const auto cold = map.cold();
        order_.clear();
        for (std::uint32_t position = 0; position < hot.size(); ++position) {
            const std::string_view name = adj_.name(hot[position].target);
            order_.emplace_back(name, position);
        }
        std::sort(order_.begin(), order_.end());

        out_.append("{");
        for (std::size_t i = 0; i < order_.size(); ++i) {
            const SortedName& entry = order_[i];
            const EdgeHot& edge = hot[entry.item];
            const std::string_view project = adj_.name(edge.project_id);
            char* at = out_.room(kEntryRoom + max_string_text(entry.name.size()) +
                                 max_string_text(project.size()));
            if (i > 0) *at++ = ',';
            at = write_string(at, entry.name);
            *at++ = ':';
            out_.commit(write_entry(at, project, edge, cold[entry.item]));
            if (sink_ != nullptr && out_.size() >= piece_size_ && !hand_over()) return false;
        }
        out_.append("}");
        return true;
    }

    bool hand_over() {
        const bool taken = sink_->take(out_.view());
        out_.clear();
        return taken;
    }

    const AdjacencyStore& adj_;
    TextBuffer& out_;
    DocumentSink* sink_;
    std::size_t piece_size_;
    std::vector<SortedName> order_;  // reused for every neighbour map
};

}  // namespace

void write_document(const AdjacencyStore& adj, TextBuffer& out) {
    Printer(adj, out, nullptr, 0).document();
}

bool write_document(const AdjacencyStore& adj, DocumentSink& sink, std::size_t piece_size) {
    TextBuffer piece;
    // Room for a full piece and the entry that tops it up.
    piece.room(piece_size + 4096);
    return Printer(adj, piece, &sink, piece_size).document();
}

}  // namespace cortexa
