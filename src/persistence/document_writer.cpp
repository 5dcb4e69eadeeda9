#include "persistence/document_writer.hpp"

#include <algorithm>
#include <vector>

#include "persistence/json_text.hpp"

namespace cortexa {
namespace {

using json_text::append_float;
using json_text::append_string;
using json_text::append_unsigned;

// Member names are compared as bytes: std::string_view compares chars as
// unsigned, so "B" < "a" < "ab" < "é" as UTF-8 demands.
template <class Id, class NameOf>
void sort_by_name(std::vector<Id>& ids, NameOf name_of) {
    std::sort(ids.begin(), ids.end(),
              [&](const Id& a, const Id& b) { return name_of(a) < name_of(b); });
}

void append_edge(std::string& out, const AdjacencyStore& adj, const EdgeHot& edge,
                 const EdgeCold& book) {
    out += "{\"created_at\":";
    append_unsigned(out, book.created_at);
    out += ",\"decay_resistance\":";
    append_float(out, edge.decay_resistance);
    out += edge.is_landmark ? ",\"is_landmark\":true" : ",\"is_landmark\":false";
    out += ",\"last_strengthened\":";
    append_unsigned(out, book.last_strengthened);
    out += ",\"latency_tier\":";
    append_unsigned(out, edge.latency_tier);
    out += ",\"project_id\":";
    append_string(out, adj.name(edge.project_id));
    out += ",\"retrieval_count\":";
    append_unsigned(out, book.retrieval_count);
    out += ",\"salience\":";
    append_float(out, edge.salience);
    out += ",\"useful_count\":";
    append_unsigned(out, book.useful_count);
    out += ",\"weight\":";
    append_float(out, edge.weight);
    out += '}';
}

// Prints into `out`; with a sink, hands `out` over whenever it fills.
class Printer {
public:
    Printer(const AdjacencyStore& adj, std::string& out, DocumentSink* sink,
            std::size_t piece_size) noexcept
        : adj_(adj), out_(out), sink_(sink), piece_size_(piece_size) {}

    bool document() {
        std::vector<NameId> keys;
        keys.reserve(adj_.node_count());
        adj_.for_each_key([&](NameId id, const NeighbourMap&) { keys.push_back(id); });
        sort_by_name(keys, [&](NameId id) { return adj_.name(id); });

        out_ += "{\"graph\":{\"adj\":{";
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0) out_ += ',';
            append_string(out_, adj_.name(keys[i]));
            out_ += ':';
            if (!neighbours(*adj_.neighbours(keys[i]))) return false;
        }
        out_ += "}},\"version\":";
        append_unsigned(out_, kEngineVersion);
        out_ += '}';
        return sink_ == nullptr || hand_over();
    }

private:
    bool neighbours(const NeighbourMap& map) {
        const auto hot = map.hot();
        const auto cold = map.cold();
        order_.resize(map.size());
        for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
        sort_by_name(order_,
                     [&](std::uint32_t position) { return adj_.name(hot[position].target); });
        out_ += '{';
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (i > 0) out_ += ',';
            const std::uint32_t position = order_[i];
            append_string(out_, adj_.name(hot[position].target));
            out_ += ':';
            append_edge(out_, adj_, hot[position], cold[position]);
            if (sink_ != nullptr && out_.size() >= piece_size_ && !hand_over()) return false;
        }
        out_ += '}';
        return true;
    }

    bool hand_over() {
        const bool taken = sink_->take(out_);
        out_.clear();
        return taken;
    }

    const AdjacencyStore& adj_;
    std::string& out_;
    DocumentSink* sink_;
    std::size_t piece_size_;
    std::vector<std::uint32_t> order_;  // reused for every neighbour map
};

}  // namespace

void write_document(const AdjacencyStore& adj, std::string& out) {
    Printer(adj, out, nullptr, 0).document();
}

bool write_document(const AdjacencyStore& adj, DocumentSink& sink, std::size_t piece_size) {
    std::string piece;
    // Room for a full piece and the entry that tops it up.
    piece.reserve(piece_size + 4096);
    return Printer(adj, piece, &sink, piece_size).document();
}

}  // namespace cortexa
