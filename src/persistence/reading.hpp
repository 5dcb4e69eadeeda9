// What the streaming and tree readers share: parser limits, a whole-text parse, outcomes.
#pragma once

// What the two ways of reading a document share: the parser's limits, how a
// whole text is run through it, and how their outcomes are worded.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse_options.hpp>

#include "persistence/document_format.hpp"
#include "persistence/json/syntax_fault.hpp"
#include "persistence/read_result.hpp"

namespace cortexa {

// A handler's base: the parser asks it for size limits, and a document has
// none but its nesting (parse_limits).
struct UnlimitedSizes {
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
};

inline std::string_view as_view(boost::json::string_view text) noexcept {
    return {text.data(), text.size()};
}

inline boost::json::parse_options parse_limits() noexcept {
    boost::json::parse_options options;
    options.max_depth = kMaxNesting;
    return options;
}

// A handler's reasons to stop the parser, besides the parser's own faults.
enum class Refusal : std::uint8_t {
    none,
    gave_up,             // the streaming reader leaves the text to the tree reader
    number_out_of_range  // a syntax fault that only the number's value shows
};

// Runs `parser` over the whole of `text` as one document. True when the text
// is one complete JSON value with only whitespace after it and the handler
// took every event; otherwise false, with `stop` telling where and why. The
// handler tells its own reason to stop through `Refusal refusal() const`.
template <class Handler>
bool parse_whole(boost::json::basic_parser<Handler>& parser, std::string_view text,
                 ParseStop& stop);

// Outcomes worded for the caller.
ReadResult syntax_fault(std::string_view text, const ParseStop& stop, PassedText passed);
ReadResult newer_version(std::uint32_t version);

template <class Handler>
bool parse_whole(boost::json::basic_parser<Handler>& parser, std::string_view text,
                 ParseStop& stop) {
    boost::json::error_code error;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), error);
    if (!error && used == text.size()) return true;
    stop.offset = used;
    if (!error) {
        stop.what = "trailing characters";
    } else if (parser.handler().refusal() == Refusal::number_out_of_range ||
               error == boost::json::error::exponent_overflow) {
        stop.what = "number out of range";
    } else if (error == boost::json::error::too_deep) {
        stop.what = "recursion limit exceeded";
    } else if (error == boost::json::error::incomplete) {
        stop.what = "EOF while parsing a value";
    } else {
        stop.what = "invalid JSON";
    }
    return false;
}

}  // namespace cortexa
