// The tree reader: a document parsed whole, then walked, its faults worded.
#include "persistence/tree_reader.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_stack.hpp>

#include "persistence/edge_fields.hpp"
#include "persistence/json/json_number.hpp"
#include "persistence/json/json_text.hpp"
#include "persistence/reading.hpp"
#include "persistence/value_rules.hpp"

namespace cortexa {
namespace {

namespace json = boost::json;
using json::error_code;

// Builds the tree on a value_stack, reading every number from its own text
// (the parser's double may be an ulp or two off).
class TreeBuilder : public UnlimitedSizes {
public:
    // The stack allocates every value of the tree from `storage`, so whatever owns that resource
    // must outlive the value that release() hands back.
    TreeBuilder(json::storage_ptr storage, PassedText passed) : passed_(passed) {
        stack_.reset(std::move(storage));
    }

    Refusal refusal() const noexcept { return refusal_; }
    // Only meaningful after a complete parse, when the stack holds exactly the one top-level
    // value.
    json::value release() { return stack_.release(); }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t n, error_code&) {
        // Begin events push nothing: the stack needs only the count of pairs or elements at the
        // end to pop them into one object or array.
        stack_.push_object(n);  // keeps the last of repeated keys
        return true;
    }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t n, error_code&) {
        stack_.push_array(n);
        return true;
    }
    bool on_key_part(json::string_view part, std::size_t, error_code&) {
        // A key or string split over several events is gathered here and joined with its last
        // piece by push_key or push_string.
        stack_.push_chars(part);
        return true;
    }
    bool on_key(json::string_view last, std::size_t, error_code&) {
        // Each key's position in the text is handed to passed_ as it is read.
        passed_.reached(last.data());
        stack_.push_key(last);
        return true;
    }
    bool on_string_part(json::string_view part, std::size_t, error_code&) {
        stack_.push_chars(part);
        return true;
    }
    bool on_string(json::string_view last, std::size_t, error_code&) {
        stack_.push_string(last);
        return true;
    }
    bool on_number_part(json::string_view part, error_code&) {
        // Gathers a number's earlier pieces; only a double needs them, since integers arrive exact
        // and clear them unread.
        number_.append(part.data(), part.size());
        return true;
    }
    bool on_int64(std::int64_t value, json::string_view, error_code&) {
        number_.clear();
        stack_.push_int64(value);
        return true;
    }
    bool on_uint64(std::uint64_t value, json::string_view, error_code&) {
        number_.clear();
        stack_.push_uint64(value);
        return true;
    }
    bool on_double(double, json::string_view last, error_code& ec) {
        number_.append(last.data(), last.size());
        double value = 0.0;
        // A value that exact_double cannot hold is refused, and the refusal makes parse_whole
        // report "number out of range" instead of "invalid JSON".
        const bool in_range = exact_double(number_, value);
        number_.clear();
        if (!in_range) {
            refusal_ = Refusal::number_out_of_range;
            // Setting the error makes the parser report a stop at this point rather than a text
            // that ended early.
            ec = json::error::exception;
            return false;
        }
        stack_.push_double(value);
        return true;
    }
    bool on_bool(bool value, error_code&) {
        stack_.push_bool(value);
        return true;
    }
    bool on_null(error_code&) {
        stack_.push_null();
        return true;
    }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

private:
    json::value_stack stack_;
    std::string number_;
    Refusal refusal_ = Refusal::none;
    PassedText passed_;
};

// Appends a byte of a string as a fault description shows it: quotes,
// backslashes and control characters escaped.
void append_shown(std::string& out, char c) {
    // Characters with a short escape get it; everything else is handled below.
    constexpr std::pair<char, std::string_view> kShortEscapes[] = {
        {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}, {'\0', "\\0"},
    };
    for (const auto& [escaped, text] : kShortEscapes) {
        if (c == escaped) {
            out += text;
            return;
        }
    }
    const auto byte = static_cast<unsigned char>(c);
    // Printable bytes, including those at or above 0x80, pass through unchanged, so multibyte
    // UTF-8 text shows as is.
    if (byte >= 0x20 && byte != 0x7F) {
        out += c;
        return;
    }
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\u{";
    if (byte >= 0x10) out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    out += '}';
}

// How a fault description names the value it found.
std::string describe(const json::value& value) {
    // The string holding the text of a string with a quote and a backslash in it is shown as
    // string "a\"b\\".
    std::string out;
    switch (value.kind()) {
        case json::kind::null: return "null";
        case json::kind::bool_: return value.get_bool() ? "boolean `true`" : "boolean `false`";
        case json::kind::int64: return "integer `" + std::to_string(value.get_int64()) + "`";
        case json::kind::uint64: return "integer `" + std::to_string(value.get_uint64()) + "`";
        case json::kind::double_:
            out = "floating point `";
            json_text::append_double(out, value.get_double());
            return out + "`";
        case json::kind::string: {
            // Quoted, with quotes, backslashes and control characters escaped.
            out = "string \"";
            for (const char c : value.get_string()) append_shown(out, c);
            return out + "\"";
        }
        case json::kind::array: return "sequence";
        case json::kind::object: return "map";
    }
    // Reached only for a kind outside the cases above, giving an empty description.
    return out;
}

// A parsed value as the document's rules see it.
JsonScalar scalar(const json::value& value) noexcept {
    // Arrays and objects collapse into one container marker, so the field rules see only that a
    // container stood there; a string's view points into the tree and lives as long as it does.
    switch (value.kind()) {
        case json::kind::null: return JsonScalar::null();
        case json::kind::bool_: return JsonScalar::boolean(value.get_bool());
        case json::kind::int64: return JsonScalar::int64(value.get_int64());
        case json::kind::uint64: return JsonScalar::uint64(value.get_uint64());
        case json::kind::double_: return JsonScalar::double_(value.get_double());
        case json::kind::string: return JsonScalar::string(as_view(value.get_string()));
        case json::kind::array:
        case json::kind::object: return JsonScalar::container();
    }
    return JsonScalar::container();
}

// An object's members in byte order of their names.
std::vector<const json::key_value_pair*> sorted_members(const json::object& object) {
    std::vector<const json::key_value_pair*> members;
    members.reserve(object.size());
    // The pointers refer into `object` and stay valid only while it is neither changed nor
    // destroyed.
    for (const json::key_value_pair& member : object) members.push_back(&member);
    // Sorting makes the first fault found independent of member order; string_view compares bytes
    // as unsigned, so "B" comes before "a" and {"b":…, "a":…} is visited "a" first.
    std::sort(members.begin(), members.end(),
              [](const auto* a, const auto* b) { return as_view(a->key()) < as_view(b->key()); });
    return members;
}

// Converts a parsed graph into the store, stopping at the first fault.
class GraphConverter {
public:
    explicit GraphConverter(AdjacencyStore& adj) : adj_(adj) {}

    // Empty until a check fails; read it only after graph() returned false.
    const std::string& fault() const noexcept { return fault_; }

    // Accepts an object whose "adj" member is the adjacency (other members ignored) or an array
    // holding just the adjacency; on the first fault it returns false with fault_ set.
    bool graph(const json::value& value) {
        constexpr std::string_view kExpected = "struct LeanMemoryGraph";
        if (const json::object* object = value.if_object()) {
            const json::value* adjacency = object->if_contains("adj");
            return adjacency != nullptr ? this->adjacency(*adjacency) : missing_field("adj");
        }
        if (const json::array* array = value.if_array()) {
            if (array->empty()) return invalid_length(0, "struct LeanMemoryGraph with 1 element");
            // A faulty first element is reported before the array's length: a valid first element
            // among two gives "invalid length 2, expected fewer elements in array".
            if (!adjacency(array->front())) return false;
            return array->size() == 1 || invalid_length(array->size(), "fewer elements in array");
        }
        return invalid_type(value, kExpected);
    }

private:
    bool adjacency(const json::value& value) {
        const json::object* concepts = value.if_object();
        if (concepts == nullptr) return invalid_type(value, "a map");
        // Concepts are read in byte order of their names, stopping at the first one whose
        // neighbours fail.
        for (const json::key_value_pair* member : sorted_members(*concepts))
            if (!neighbours(as_view(member->key()), member->value())) return false;
        return true;
    }

    bool neighbours(std::string_view concept_name, const json::value& value) {
        const json::object* neighbours = value.if_object();
        if (neighbours == nullptr) return invalid_type(value, "a map");
        const NameId key = adj_.insert_key(adj_.hash_name(concept_name));
        // The tree holds each name once (last-wins), so every key is new.
        if (key == kNoName) throw std::logic_error("a concept name repeats in the parsed tree");
        // The count must fit the store's 32-bit count with room to spare; a larger one is treated
        // as an allocation failure.
        if (neighbours->size() > std::numeric_limits<std::uint32_t>::max() - 1)
            throw std::bad_alloc();
        adj_.reserve_entries(key, static_cast<std::uint32_t>(neighbours->size()));
        for (const json::key_value_pair* member : sorted_members(*neighbours)) {
            MemoryEdge edge;
            std::string_view project;
            // Each edge is read in full before it is appended; edges already appended when a later
            // one fails are discarded along with the store by read_with_tree.
            if (!this->edge(member->value(), edge, project)) return false;
            const bool appended = adj_.append_entry(key, adj_.hash_name(as_view(member->key())),
                                                    adj_.hash_name(project), edge);
            if (!appended) throw std::logic_error("a neighbour name repeats in the parsed tree");
        }
        return true;
    }

    bool edge(const json::value& value, MemoryEdge& edge, std::string_view& project) {
        if (const json::object* object = value.if_object()) {
            std::uint32_t seen = 0;
            // Fields are read in byte order of their names and unknown names skipped, so a wrongly
            // typed field is reported before any missing one.
            for (const json::key_value_pair* member : sorted_members(*object)) {
                const EdgeField field = edge_field_named(as_view(member->key()));
                if (field == EdgeField::unknown) continue;
                if (!this->field(field, member->value(), edge, project)) return false;
                seen |= field_bit(field);
            }
            const EdgeField missing = first_missing_field(seen);
            // Only when every field read well is the first absent required field named, as in
            // missing field `name`.
            return missing == EdgeField::unknown || missing_field(edge_field_name(missing));
        }
        if (const json::array* array = value.if_array()) {
            // Positions beyond the known fields are never turned into an EdgeField; they only make
            // the length check below fail.
            const std::size_t count = std::min<std::size_t>(array->size(), kEdgeFieldCount);
            for (std::size_t i = 0; i < count; ++i)
                if (!field(static_cast<EdgeField>(i), (*array)[i], edge, project)) return false;
            // Element faults come before length faults, so a short array with a bad element
            // reports the element.
            if (array->size() < kMinPositionalFields)
                return invalid_length(array->size(), "struct MemoryEdge with 10 elements");
            if (array->size() > kEdgeFieldCount)
                return invalid_length(array->size(), "fewer elements in array");
            return true;
        }
        return invalid_type(value, "struct MemoryEdge");
    }

    bool field(EdgeField field, const json::value& value, MemoryEdge& edge,
               std::string_view& project) {
        const std::string_view expected = expected_type(field_kind(field));
        // The rules decide the verdict from the scalar: a wrong kind becomes "invalid type", a
        // right kind outside its range "invalid value", both naming the field kind's expected
        // type.
        switch (read_field(field, scalar(value), edge, project)) {
            case Verdict::ok: return true;
            case Verdict::wrong_type: return invalid_type(value, expected);
            case Verdict::out_of_range: return invalid_value(value, expected);
        }
        return invalid_type(value, expected);
    }

    bool invalid_type(const json::value& value, std::string_view expected) {
        // Every builder returns false so callers can return it straight away; a string "x" where a
        // map was due reads invalid type: string "x", expected a map.
        fault_ = "invalid type: " + describe(value) + ", expected ";
        fault_ += expected;
        return false;
    }
    bool invalid_value(const json::value& value, std::string_view expected) {
        fault_ = "invalid value: " + describe(value) + ", expected ";
        fault_ += expected;
        return false;
    }
    bool invalid_length(std::size_t length, std::string_view expected) {
        // An empty graph array reads invalid length 0, expected struct LeanMemoryGraph with 1
        // element.
        fault_ = "invalid length " + std::to_string(length) + ", expected ";
        fault_ += expected;
        return false;
    }
    bool missing_field(std::string_view name) {
        fault_ = "missing field `";
        fault_ += name;
        fault_ += '`';
        return false;
    }

    AdjacencyStore& adj_;
    std::string fault_;
};

// The version a document gives, if its "version" makes it versioned.
std::optional<std::uint64_t> read_version(const json::value& document) {
    const json::object* envelope = document.if_object();
    // Only an object with a "version" member can be versioned; document_version decides whether
    // that value counts, and when it gives nothing the whole document is read in the unversioned
    // form.
    const json::value* given = envelope ? envelope->if_contains("version") : nullptr;
    if (given == nullptr) return std::nullopt;
    return document_version(scalar(*given));
}

}  // namespace

ReadResult read_with_tree(std::string_view text, PassedText passed) {
    // All memory of the parsed tree comes from this resource and is released on return, after the
    // tree has been converted.
    json::monotonic_resource memory;
    json::basic_parser<TreeBuilder> parser(parse_limits(), &memory, passed);
    ParseStop stop;
    if (!parse_whole(parser, text, stop)) {
        std::string shortened;
        // A text the parser stopped on may be retried once its long exponents are shortened;
        // otherwise the parser's stop is worded as a syntax fault.
        if (shorten_long_exponents(text, shortened)) return read_with_tree(shortened);
        return syntax_fault(text, stop, passed);
    }
    const json::value document = parser.handler().release();

    const json::value* graph = &document;
    ReadStage stage = ReadStage::legacy_graph;
    const json::value absent;  // null: what a missing "graph" reads as
    if (const std::optional<std::uint64_t> version = read_version(document)) {
        // A newer version is reported before its graph is looked at, so the graph of such a
        // document is never judged.
        if (newer_than_engine(*version)) return newer_version(version_number(*version));
        // get_object is sound here because read_version gives a version only for an object.
        const json::value* member = document.get_object().if_contains("graph");
        // A versioned document without "graph" is judged as null, giving invalid type: null,
        // expected struct LeanMemoryGraph at the graph stage.
        graph = member != nullptr ? member : &absent;
        stage = ReadStage::graph;
    }

    auto adj = std::make_unique<AdjacencyStore>();
    GraphConverter converter(*adj);
    // On a fault the partly filled store is dropped, and the stage tells the caller whether the
    // envelope's graph or the unversioned document was at fault.
    if (!converter.graph(*graph)) return ReadResult{nullptr, {stage, converter.fault()}};
    // Called once, after every concept and edge has been appended.
    adj->finish_bulk_build();
    return ReadResult{std::move(adj), {}};
}

}  // namespace cortexa
