// Watching a document that streams in from a source of unknown length, to stop at its first fault.
#pragma once

// Watches a document's text while it is read from a source of unknown
// length (a pipe, a device), so that reading stops as soon as the text can
// no longer be a graph document instead of when the source ends, which an
// endless source never does.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "persistence/files/file_text.hpp"
#include "persistence/read_result.hpp"

namespace cortexa {

class DocumentStartWatch final : public ReadWatch {
public:
    DocumentStartWatch();
    ~DocumentStartWatch();
    DocumentStartWatch(const DocumentStartWatch&) = delete;
    DocumentStartWatch& operator=(const DocumentStartWatch&) = delete;

    // Takes the next piece; `text` is everything read so far, the piece at
    // its end. False once the text cannot be a document any more.
    bool more(std::string_view text, std::string_view piece) override;

    // Why, once more() returned false: a syntax fault, worded and placed
    // exactly as reading the whole text would word it, or a text that does
    // not start as a graph document does ("expected `{`" where something
    // else stands: a document is an object, or an array holding one).
    ReadFault fault() const { return fault_; }

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    ReadFault fault_;
};

}  // namespace cortexa
