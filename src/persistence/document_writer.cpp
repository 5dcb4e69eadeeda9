// The writer: a store printed as its canonical JSON document.
#include "persistence/document_writer.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "persistence/document_format.hpp"
#include "persistence/edge_fields.hpp"
#include "persistence/json/float_texts.hpp"
#include "persistence/json/json_text.hpp"
#include "persistence/printed_names.hpp"

namespace cortexa {
namespace {

using json_text::write_unsigned;

// The bytes an entry may take beyond its two names: its member names and
// punctuation, each value at its longest (the project is counted apart),
// and a margin.
constexpr std::size_t longest_value_text(FieldKind kind) noexcept {
    switch (kind) {
        case FieldKind::f32: return json_text::kMaxNumberText;
        case FieldKind::boolean: return sizeof "false" - 1;
        case FieldKind::string: return 0;
        default: return json_text::kMaxUnsignedText;
    }
}

constexpr std::size_t kEntryRoom = [] {
    std::size_t room = kEntryPunctuationBytes + 16;
    for (const FieldSpec& spec : kEdgeFields) room += longest_value_text(spec.kind);
    return room;
}();

// How many places ahead the loops ask for memory they will read: keys'
// slots and entries, and a map's neighbours; the neighbours of the next keys
// but one are asked for while a key is printed.
constexpr std::size_t kPrefetchAhead = 8;
constexpr std::size_t kKeysAhead = 2;

char* write_literal(char* out, std::string_view text) noexcept {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The value of a number field of an entry, from its column.
template <EdgeField field>
auto number_value(const ConstEdgeRef& edge) noexcept {
    if constexpr (field == EdgeField::weight)
        return edge.weight();
    else if constexpr (field == EdgeField::decay_resistance)
        return edge.decay_resistance();
    else if constexpr (field == EdgeField::salience)
        return edge.salience();
    else if constexpr (field == EdgeField::latency_tier)
        return edge.latency_tier();
    else if constexpr (field == EdgeField::last_strengthened)
        return edge.last_strengthened();
    else if constexpr (field == EdgeField::created_at)
        return edge.created_at();
    else if constexpr (field == EdgeField::retrieval_count)
        return edge.retrieval_count();
    else
        return edge.useful_count();
}

// One member of an entry, its name and its value, as its kind writes it.
template <std::size_t Position>
char* write_member(char* out, const PrintedNames& names, FloatTexts& floats,
                   PrintedNames::Place project, const ConstEdgeRef& edge) {
    using Member = CanonicalMember<Position>;
    out = write_literal(out, std::string_view(Member::text.data(), Member::size));
    constexpr FieldKind kind = field_kind(Member::field);
    if constexpr (kind == FieldKind::f32) {
        return floats.write(out, number_value<Member::field>(edge));
    } else if constexpr (kind == FieldKind::boolean) {
        return write_literal(out, edge.is_landmark() ? "true" : "false");
    } else if constexpr (kind == FieldKind::string) {
        return names.copy(out, project.offset, project.size - 1);  // without its colon
    } else {
        return write_unsigned(out, number_value<Member::field>(edge));
    }
}

template <std::size_t... Positions>
char* write_members(char* out, const PrintedNames& names, FloatTexts& floats,
                    PrintedNames::Place project, const ConstEdgeRef& edge,
                    std::index_sequence<Positions...>) {
    ((out = write_member<Positions>(out, names, floats, project, edge)), ...);
    return out;
}

char* write_entry(char* out, const PrintedNames& names, FloatTexts& floats,
                  PrintedNames::Place project, const ConstEdgeRef& edge) {
    out = write_members(out, names, floats, project, edge,
                        std::make_index_sequence<kEdgeFieldCount>());
    *out++ = '}';
    return out;
}

// Prints into `out`; with a sink, hands the text over whenever it fills.
class Printer {
public:
    Printer(const AdjacencyStore& adj, TextBuffer& out, DocumentSink* sink, std::size_t piece_size)
        : adj_(adj), names_(adj), out_(out), sink_(sink), piece_size_(piece_size) {}

    bool document() {
        out_.append("{\"graph\":{\"adj\":{");
        const std::span<const NameId> order = names_.order();
        bool first = true;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // The keys come in name order, not in the store's: ask early for
            // the slots ahead, and for the entries of the nearer ones.
            if (i + 2 * kPrefetchAhead < order.size())
                __builtin_prefetch(adj_.node_address(order[i + 2 * kPrefetchAhead]));
            if (i + kPrefetchAhead < order.size())
                adj_.neighbours(order[i + kPrefetchAhead]).prefetch_walk();
            if (i + kKeysAhead < order.size())
                prefetch_places(adj_.neighbours(order[i + kKeysAhead]));
            if (!adj_.is_key(order[i])) continue;
            const PrintedNames::Place key = names_.place(order[i]);
            char* at = out_.room(key.size + PrintedNames::kSlack + 1);
            if (!first) *at++ = ',';
            first = false;
            out_.commit(names_.copy(at, key.offset, key.size));
            if (!neighbours(adj_.neighbours(order[i]))) return false;
        }
        out_.append("}},\"version\":");
        out_.commit(write_unsigned(out_.room(json_text::kMaxUnsignedText), kEngineVersion));
        out_.append("}");
        return sink_ == nullptr || hand_over();
    }

private:
    // An entry to print: where its neighbour's printed name lies (whose
    // offset orders like the name) and where the entry lies in its map.
    struct Item {
        std::uint64_t offset;
        std::uint64_t size;
        std::uint32_t position;
    };

    bool neighbours(const EntryRun& run) {
        const auto targets = run.targets();
        items_.resize(targets.size());
        for (std::uint32_t position = 0; position < targets.size(); ++position) {
            if (position + kPrefetchAhead < targets.size())
                __builtin_prefetch(names_.address(targets[position + kPrefetchAhead]));
            const PrintedNames::Place name = names_.place(targets[position]);
            // Printed in a moment, after the sort: have the text on its way.
            __builtin_prefetch(names_.text(name.offset));
            items_[position] = {name.offset, name.size, position};
        }
        std::sort(items_.begin(), items_.end(),
                  [](const Item& a, const Item& b) { return a.offset < b.offset; });

        out_.append("{");
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const Item& item = items_[i];
            const ConstEdgeRef edge = run.at(item.position);
            const PrintedNames::Place project = names_.place(edge.project_id());
            char* at = out_.room(kEntryRoom + item.size + project.size + 2 * PrintedNames::kSlack);
            if (i > 0) *at++ = ',';
            at = names_.copy(at, item.offset, item.size);
            out_.commit(write_entry(at, names_, floats_, project, edge));
            if (sink_ != nullptr && out_.size() >= piece_size_ && !hand_over()) return false;
        }
        out_.append("}");
        return true;
    }

    // Asks for where the first neighbours of a map ahead are printed: the
    // lookups by neighbour are scattered over the whole table.
    void prefetch_places(const EntryRun& run) const noexcept {
        const auto targets = run.targets();
        const std::size_t count = std::min<std::size_t>(targets.size(), kPrefetchAhead);
        for (std::size_t i = 0; i < count; ++i) __builtin_prefetch(names_.address(targets[i]));
    }

    bool hand_over() {
        const bool taken = sink_->take(out_.view());
        out_.clear();
        return taken;
    }

    const AdjacencyStore& adj_;
    const PrintedNames names_;
    TextBuffer& out_;
    DocumentSink* sink_;
    std::size_t piece_size_;
    std::vector<Item> items_;  // reused for every neighbour map
    FloatTexts floats_;
};

}  // namespace

void write_document(const AdjacencyStore& adj, TextBuffer& out) {
    // Every entry takes at least its punctuation: room for that from the
    // start spares the growth the copies through the smaller sizes.
    out.room(adj.entry_count() * kEntryPunctuationBytes);
    Printer(adj, out, nullptr, 0).document();
}

bool write_document(const AdjacencyStore& adj, DocumentSink& sink, std::size_t piece_size) {
    TextBuffer piece;
    // Room for a full piece and the entry that tops it up.
    piece.room(piece_size + 4096);
    return Printer(adj, piece, &sink, piece_size).document();
}

}  // namespace cortexa
