// The streaming reader: the parser's events turned into the store as they come.
#include "persistence/streaming_reader.hpp"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "persistence/edge_batch.hpp"
#include "persistence/edge_fields.hpp"
#include "persistence/json/json_number.hpp"
#include "persistence/reading.hpp"
#include "persistence/value_rules.hpp"

namespace cortexa {
namespace {

using boost::json::error_code;
using JsonText = boost::json::string_view;

// The events of boost::json::basic_parser, turned into the store. A value's
// meaning comes from where it stands: the open containers are a stack of
// frames, and each key (or position, in a positional edge) sets the slot
// that the next value fills.
class StreamingBuilder : public UnlimitedSizes {
public:
    StreamingBuilder(std::string_view text, AdjacencyStore& adj, PassedText passed)
        : text_(text), passed_(passed), adj_(adj), batch_(adj) {}

    Refusal refusal() const noexcept { return refusal_; }

    // After a complete parse: the graph is built, or the version is newer,
    // or (neither) the tree reader must decide.
    bool built() const noexcept {
        const Source wanted = version_ ? Source::versioned : Source::legacy;
        return adjacency_ == wanted && adjacency_done_;
    }
    bool newer_version(std::uint32_t& version) const noexcept {
        if (!version_ || !newer_than_engine(*version_)) return false;
        version = version_number(*version_);
        return true;
    }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }

    bool on_object_begin(error_code& ec) {
        if (!next_value()) return stop(ec);
        switch (slot_) {
            case Slot::document: return enter(Frame::top);
            case Slot::graph:
                if (graph_seen_) return give_up(ec);  // repeated: last-wins
                graph_seen_ = true;
                return enter(Frame::graph);
            case Slot::versioned_adjacency:
            case Slot::legacy_adjacency:
                if (adjacency_ != Source::none) return give_up(ec);  // repeated, or both forms
                adjacency_ =
                    slot_ == Slot::versioned_adjacency ? Source::versioned : Source::legacy;
                return enter(Frame::adjacency);
            case Slot::neighbours: return enter(Frame::neighbours);
            case Slot::edge: start_edge(); return enter(Frame::edge_object);
            case Slot::version:
            case Slot::ignored:
            case Slot::field: return container(ec);
        }
        return give_up(ec);
    }

    bool on_array_begin(error_code& ec) {
        if (!next_value()) return stop(ec);
        switch (slot_) {
            case Slot::edge: start_edge(); return enter(Frame::edge_array);
            case Slot::version:
            case Slot::ignored:
            case Slot::field: return container(ec);
            default: return give_up(ec);  // a graph as an array, or an array where a map is due
        }
    }

    bool on_object_end(std::size_t, error_code& ec) {
        const Frame closed = leave();
        if (closed == Frame::adjacency) adjacency_done_ = true;
        if (closed == Frame::neighbours) return append_pending(ec);
        if (closed != Frame::edge_object) return true;
        if (first_missing_field(seen_) != EdgeField::unknown) return give_up(ec);
        return finish_edge(ec);
    }

    bool on_array_end(std::size_t, error_code& ec) {
        const Frame closed = leave();
        if (closed != Frame::edge_array) return true;
        if (position_ < kMinPositionalFields) return give_up(ec);
        return finish_edge(ec);
    }

    bool on_key_part(JsonText part, std::size_t, error_code&) {
        pieces_.append(part.data(), part.size());
        return true;
    }

    bool on_key(JsonText last, std::size_t, error_code& ec) {
        const std::string_view key = assemble(last);
        bool ok = true;
        switch (frames_.back()) {
            case Frame::top:
                slot_ = key == "graph"     ? Slot::graph
                        : key == "version" ? Slot::version
                        : key == "adj"     ? Slot::legacy_adjacency
                                           : Slot::ignored;
                break;
            case Frame::graph:
                slot_ = key == "adj" ? Slot::versioned_adjacency : Slot::ignored;
                break;
            case Frame::adjacency:
                concept_ = adj_.insert_key(adj_.hash_name(key));
                ok = concept_ != kNoName;  // a repeated concept: last-wins
                slot_ = Slot::neighbours;
                break;
            case Frame::neighbours:
                passed_.reached(key.data());
                neighbour_ = keep(key);
                slot_ = Slot::edge;
                break;
            case Frame::edge_object:
                field_ = edge_field_named(key);
                slot_ = field_ == EdgeField::unknown ? Slot::ignored : Slot::field;
                break;
            case Frame::edge_array:
            case Frame::skipped: slot_ = Slot::ignored; break;
        }
        pieces_.clear();
        return ok || give_up(ec);
    }

    bool on_string_part(JsonText part, std::size_t, error_code&) {
        pieces_.append(part.data(), part.size());
        return true;
    }

    bool on_string(JsonText last, std::size_t, error_code& ec) {
        const bool ok = scalar(JsonScalar::string(assemble(last)), ec);
        pieces_.clear();
        return ok;
    }

    bool on_number_part(JsonText part, error_code&) {
        pieces_.append(part.data(), part.size());
        return true;
    }

    bool on_int64(std::int64_t value, JsonText, error_code& ec) {
        pieces_.clear();
        return scalar(JsonScalar::int64(value), ec);
    }

    bool on_uint64(std::uint64_t value, JsonText, error_code& ec) {
        pieces_.clear();
        return scalar(JsonScalar::uint64(value), ec);
    }

    bool on_double(double, JsonText last, error_code& ec) {
        // The parser's own double may be off by an ulp or two; the text is
        // read again exactly.
        double value = 0.0;
        const bool in_range = exact_double(assemble(last), value);
        pieces_.clear();
        if (!in_range) {
            refusal_ = Refusal::number_out_of_range;
            return stop(ec);
        }
        return scalar(JsonScalar::double_(value), ec);
    }

    bool on_bool(bool value, error_code& ec) { return scalar(JsonScalar::boolean(value), ec); }

    bool on_null(error_code& ec) { return scalar(JsonScalar::null(), ec); }

    bool on_comment_part(JsonText, error_code&) { return true; }
    bool on_comment(JsonText, error_code&) { return true; }

private:
    enum class Frame : std::uint8_t {
        top,
        graph,
        adjacency,
        neighbours,
        edge_object,
        edge_array,
        skipped
    };
    // What the next value is.
    enum class Slot : std::uint8_t {
        document,             // the top-level value
        graph,                // the envelope's "graph"
        version,              // the envelope's "version"
        versioned_adjacency,  // "adj" of the envelope's graph
        legacy_adjacency,     // "adj" at the top: the unversioned form
        neighbours,           // a concept's neighbour object
        edge,                 // a neighbour's edge
        field,                // a known member of an edge (field_ says which)
        ignored,              // an unknown member, or anything inside one
    };
    enum class Source : std::uint8_t { none, versioned, legacy };

    bool give_up(error_code& ec) {
        refusal_ = Refusal::gave_up;
        return stop(ec);
    }
    // The parser stops when a handler returns false; the error code makes it
    // report a stop rather than a text that ended early.
    static bool stop(error_code& ec) {
        ec = boost::json::error::exception;
        return false;
    }

    bool enter(Frame frame) {
        frames_.push_back(frame);
        return true;
    }
    bool skip() {
        slot_ = Slot::ignored;
        return enter(Frame::skipped);
    }
    Frame leave() {
        const Frame closed = frames_.back();
        frames_.pop_back();
        return closed;
    }

    // Called as each value starts: in a positional edge, the position names
    // the field.
    bool next_value() {
        if (frames_.empty() || frames_.back() != Frame::edge_array) return true;
        if (position_ >= kEdgeFieldCount) {
            refusal_ = Refusal::gave_up;
            return false;
        }
        field_ = static_cast<EdgeField>(position_++);
        slot_ = Slot::field;
        return true;
    }

    // A scalar value, in whatever slot it fills. Where a graph, map or edge
    // was due it is a fault, which the tree reader names.
    bool scalar(const JsonScalar& value, error_code& ec) {
        if (!next_value()) return stop(ec);
        switch (slot_) {
            case Slot::field: return take_field(value) || give_up(ec);
            case Slot::version: version_ = document_version(value); return true;
            case Slot::ignored: return true;
            default: return give_up(ec);
        }
    }

    // An array or object that fills a version, an ignored member or a field
    // (the callers have taken next_value() already): skipped, if the rules
    // allow it there.
    bool container(error_code& ec) {
        const JsonScalar value = JsonScalar::container();
        if (slot_ == Slot::field && !take_field(value)) return give_up(ec);
        if (slot_ == Slot::version) version_ = document_version(value);
        return skip();
    }

    bool take_field(const JsonScalar& value) {
        std::string_view project;
        if (read_field(field_, value, edge_, project) != Verdict::ok) return false;
        if (field_ == EdgeField::project_id) project_ = keep(project);
        seen_ |= field_bit(field_);
        return true;
    }

    void start_edge() {
        edge_ = MemoryEdge{};
        seen_ = 0;
        position_ = 0;
        project_ = {};
    }

    bool finish_edge(error_code& ec) {
        return batch_.add(concept_, neighbour_, project_, edge_) || give_up(ec);
    }

    // Appends the pending edges of the current concept.
    bool append_pending(error_code& ec) { return batch_.append(concept_) || give_up(ec); }

    // The whole of a string, key or number whose earlier pieces came before.
    std::string_view assemble(JsonText last) {
        if (pieces_.empty()) return as_view(last);
        pieces_.append(last.data(), last.size());
        return pieces_;
    }

    // A view that stays valid until the pending edges are appended: the
    // text itself when the parser passed a view into it, else a copy.
    std::string_view keep(std::string_view value) {
        const std::less_equal<const char*> before_or_at;
        const bool inside = before_or_at(text_.data(), value.data()) &&
                            before_or_at(value.data() + value.size(), text_.data() + text_.size());
        if (inside) return value;
        return batch_.copy(value);
    }

    std::string_view text_;
    PassedText passed_;
    AdjacencyStore& adj_;
    Refusal refusal_ = Refusal::none;

    std::vector<Frame> frames_;
    Slot slot_ = Slot::document;
    std::string pieces_;

    bool graph_seen_ = false;
    Source adjacency_ = Source::none;
    bool adjacency_done_ = false;
    std::optional<std::uint64_t> version_;  // what the last "version" gave

    NameId concept_ = kNoName;
    std::string_view neighbour_;

    MemoryEdge edge_;
    EdgeField field_ = EdgeField::unknown;
    std::uint32_t seen_ = 0;
    std::uint32_t position_ = 0;
    std::string_view project_;

    // Edges read but not yet appended, with the names they need.
    EdgeBatch batch_;
};

}  // namespace

std::optional<ReadResult> read_streaming(std::string_view text, PassedText passed) {
    auto adj = std::make_unique<AdjacencyStore>();
    boost::json::basic_parser<StreamingBuilder> parser(parse_limits(), text, *adj, passed);
    ParseStop stop;
    if (!parse_whole(parser, text, stop)) {
        if (parser.handler().refusal() == Refusal::gave_up) return std::nullopt;
        std::string shortened;
        if (shorten_long_exponents(text, shortened)) return read_streaming(shortened);
        return syntax_fault(text, stop, passed);
    }
    std::uint32_t version = 0;
    if (parser.handler().newer_version(version)) return newer_version(version);
    if (!parser.handler().built()) return std::nullopt;
    adj->finish_bulk_build();
    return ReadResult{std::move(adj), {}};
}

}  // namespace cortexa
