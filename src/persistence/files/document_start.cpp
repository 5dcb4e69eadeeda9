// Stops the reading of an endless or hopeless source at its first fault.
#include "persistence/files/document_start.hpp"

#include <cstdint>
#include <limits>

#include <boost/json/basic_parser_impl.hpp>

#include "persistence/reading.hpp"

namespace cortexa {
namespace {

namespace json = boost::json;
using json::error_code;

// Takes the parser's events only to see how the text starts: a document is
// an object, or an array whose first element is one (the older positional
// form of the graph). Anything else is refused at its first event.
class StartHandler {
public:
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();

    bool refused() const noexcept { return refused_; }

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code& ec) { return event(Event::object, ec); }
    bool on_object_end(std::size_t, error_code& ec) { return event(Event::other, ec); }
    bool on_array_begin(error_code& ec) { return event(Event::array, ec); }
    bool on_array_end(std::size_t, error_code& ec) { return event(Event::other, ec); }
    bool on_key_part(json::string_view, std::size_t, error_code&) { return true; }
    bool on_key(json::string_view, std::size_t, error_code&) { return true; }
    bool on_string_part(json::string_view, std::size_t, error_code& ec) {
        return event(Event::other, ec);
    }
    bool on_string(json::string_view, std::size_t, error_code& ec) {
        return event(Event::other, ec);
    }
    bool on_number_part(json::string_view, error_code& ec) { return event(Event::other, ec); }
    bool on_int64(std::int64_t, json::string_view, error_code& ec) {
        return event(Event::other, ec);
    }
    bool on_uint64(std::uint64_t, json::string_view, error_code& ec) {
        return event(Event::other, ec);
    }
    bool on_double(double, json::string_view, error_code& ec) { return event(Event::other, ec); }
    bool on_bool(bool, error_code& ec) { return event(Event::other, ec); }
    bool on_null(error_code& ec) { return event(Event::other, ec); }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }

private:
    enum class Event : std::uint8_t { object, array, other };
    enum class Stage : std::uint8_t { first, in_array, started };

    bool event(Event kind, error_code& ec) {
        switch (stage_) {
            case Stage::started: return true;
            case Stage::first:
                if (kind == Event::array) {
                    stage_ = Stage::in_array;
                    return true;
                }
                break;
            case Stage::in_array: break;
        }
        if (kind == Event::object) {
            stage_ = Stage::started;
            return true;
        }
        refused_ = true;
        ec = json::error::exception;
        return false;
    }

    Stage stage_ = Stage::first;
    bool refused_ = false;
};

bool is_whitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the value stands that made a text refused: the first byte that is
// not whitespace, or inside an opening array the next one.
std::size_t misplaced_value(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && is_whitespace(text[at])) ++at;
    if (at < text.size() && text[at] == '[') {
        ++at;
        while (at < text.size() && is_whitespace(text[at])) ++at;
    }
    return at;
}

}  // namespace

struct DocumentStartWatch::Parser {
    json::basic_parser<StartHandler> parser{parse_limits()};
    bool watching = true;
};

DocumentStartWatch::DocumentStartWatch() : parser_(std::make_unique<Parser>()) {}

DocumentStartWatch::~DocumentStartWatch() = default;

bool DocumentStartWatch::more(std::string_view text, std::string_view piece) {
    if (!parser_->watching || piece.empty()) return true;
    error_code error;
    const std::size_t used = parser_->parser.write_some(true, piece.data(), piece.size(), error);
    const std::size_t stopped = text.size() - piece.size() + used;
    // The parser stops short without a fault at what follows a whole value.
    if (!error && used < piece.size()) {
        fault_ = {ReadStage::syntax,
                  describe_syntax_fault(text, kMaxNesting, {stopped, "trailing characters"})};
        return false;
    }
    if (!error) return true;
    if (parser_->parser.handler().refused()) {
        fault_ = {ReadStage::syntax,
                  describe_fault_at(text, misplaced_value(text), "expected `{`")};
        return false;
    }
    // A number whose exponent the parser cannot hold may still read as
    // zero: from here on the whole text decides.
    if (error == json::error::exponent_overflow) {
        parser_->watching = false;
        return true;
    }
    // Every other fault is one of syntax, at a byte already read: the whole
    // text would be refused there too, in the same words.
    fault_ = {ReadStage::syntax,
              describe_syntax_fault(text, kMaxNesting, {stopped, "invalid JSON"})};
    return false;
}

}  // namespace cortexa
