// The scanner that finds and words the first syntax fault of a refused text.
#include "persistence/json/syntax_fault.hpp"

#include <algorithm>

#include "persistence/json/json_number.hpp"
#include "persistence/json/passed_text.hpp"
#include "persistence/json/unicode.hpp"

namespace cortexa {
namespace {

// Takes unsigned char, so bytes of 0x80 and above are never digits.
bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

// A strict recursive-descent reading of RFC 8259 that stops at the first
// fault and names it. It runs only on texts the parser has already refused,
// so it favours plain code over speed. Nesting is bounded by max_nesting, so
// the recursion is too.
class Scanner {
public:
    // The scanner keeps a reference to `passed`, and its reached() calls go to the caller's
    // object; `text` must outlive the scanner.
    Scanner(std::string_view text, std::size_t max_nesting, PassedText& passed) noexcept
        : text_(text), max_nesting_(max_nesting), passed_(passed) {}

    // True when the text is one complete value; otherwise fault() says why.
    bool document() {
        // Depth starts at 0 and each `{` or `[` adds one, so with max_nesting 1 "[[]]" passes its
        // outer bracket at depth 1 and fails at the inner one, at depth 2.
        if (!value(0)) return false;
        skip_whitespace();
        // fail() returns false, so this yields false with the fault set at the first
        // non-whitespace byte after the value.
        return at_end() || fail("trailing characters");
    }

    // Null until a fault is recorded, so it is meaningful only after document() returns false.
    const char* fault() const noexcept { return fault_; }
    std::size_t fault_offset() const noexcept { return fault_offset_; }

private:
    bool at_end() const noexcept { return pos_ >= text_.size(); }
    unsigned char peek() const noexcept { return static_cast<unsigned char>(text_[pos_]); }

    // Blames the byte under pos_, or the text's size when the scan has run off the end.
    bool fail(const char* what) noexcept { return fail_at(what, pos_); }
    // For faults blamed on an earlier byte. It returns false so callers can return it directly,
    // and every caller does at once, so the first fault recorded is the one kept.
    bool fail_at(const char* what, std::size_t offset) noexcept {
        fault_ = what;
        fault_offset_ = offset;
        return false;
    }

    // Only the four whitespace bytes JSON allows; anything else, such as a form feed, stops the
    // skip.
    void skip_whitespace() noexcept {
        while (!at_end()) {
            const unsigned char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    bool value(std::size_t depth) {
        skip_whitespace();
        if (at_end()) return fail("EOF while parsing a value");
        switch (peek()) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            // Any other first byte, such as '+', '.' or '}', is blamed as "expected value".
            default: return peek() == '-' || is_digit(peek()) ? number() : fail("expected value");
        }
    }

    bool object(std::size_t depth) {
        // The depth is checked before the bracket is consumed, so the fault's offset is the
        // bracket that goes too deep.
        if (depth > max_nesting_) return fail("recursion limit exceeded");
        ++pos_;
        skip_whitespace();
        if (at_end()) return fail("EOF while parsing an object");
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            // Reports progress before each key, so a large object's bytes behind the scan are
            // passed on as the scan moves.
            passed_.reached(text_.data() + pos_);
            if (peek() != '"') return fail("key must be a string");
            if (!string()) return false;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != ':') return fail("expected `:`");
            ++pos_;
            if (!value(depth)) return false;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            if (peek() != ',') return fail("expected `,` or `}`");
            ++pos_;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing a value");
            // "{\"a\":1,}" fails here, at the `}`; any other byte goes around the loop to the key
            // check.
            if (peek() == '}') return fail("trailing comma");
        }
    }

    bool array(std::size_t depth) {
        if (depth > max_nesting_) return fail("recursion limit exceeded");
        ++pos_;
        skip_whitespace();
        if (at_end()) return fail("EOF while parsing a list");
        if (peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (!value(depth)) return false;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing a list");
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            if (peek() != ',') return fail("expected `,` or `]`");
            ++pos_;
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing a value");
            // "[1,]" fails here, at the `]`.
            if (peek() == ']') return fail("trailing comma");
        }
    }

    // The first byte already matched in value(). "tru" at the end fails as EOF, and "trux" fails
    // as "expected ident" at the 'x'.
    bool literal(std::string_view word) {
        for (const char expected : word) {
            if (at_end()) return fail("EOF while parsing a value");
            if (peek() != static_cast<unsigned char>(expected)) return fail("expected ident");
            ++pos_;
        }
        return true;
    }

    // Grammar: an optional '-', then 0 or a run of digits not led by 0, an optional fraction and
    // an optional exponent; then a range check.
    bool number() {
        const std::size_t start = pos_;
        if (peek() == '-') {
            ++pos_;
            // A lone "-" at the end of the text.
            if (at_end()) return fail("EOF while parsing a value");
        }
        if (peek() == '0') {
            ++pos_;
            // JSON allows no leading zeros.
            if (!at_end() && is_digit(peek())) return fail("invalid number");
        } else if (is_digit(peek())) {
            while (!at_end() && is_digit(peek())) ++pos_;
        } else {
            // "-x" or "-." is blamed on the byte after the minus.
            return fail("invalid number");
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (!digits()) return false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!digits()) return false;
        }
        // exact_double refuses only magnitudes beyond the largest double; a number too small for a
        // double reads as zero and passes. For "1e400" the fault lies on its last byte, the final
        // '0'.
        double ignored = 0.0;
        if (!exact_double(text_.substr(start, pos_ - start), ignored))
            return fail_at("number out of range", pos_ - 1);
        return true;
    }

    // One or more digits, as a fraction and an exponent need.
    bool digits() {
        // "1." or "1e+" at the end fails here as EOF; "1.x" fails as "invalid number" at the 'x'.
        if (at_end()) return fail("EOF while parsing a value");
        if (!is_digit(peek())) return fail("invalid number");
        while (!at_end() && is_digit(peek())) ++pos_;
        return true;
    }

    // Entered at the opening quote. ASCII bytes advance one at a time; the escape and UTF-8
    // helpers move pos_ themselves.
    bool string() {
        ++pos_;
        for (;;) {
            if (at_end()) return fail("EOF while parsing a string");
            const unsigned char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                if (!escape()) return false;
            } else if (c < 0x20) {
                // Raw bytes below 0x20 only; 0x7F passes.
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            } else if (c < 0x80) {
                ++pos_;
            } else if (!utf8_sequence()) {
                return false;
            }
        }
    }

    // Entered at the backslash.
    bool escape() {
        ++pos_;
        if (at_end()) return fail("EOF while parsing a string");
        switch (peek()) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': ++pos_; return true;
            case 'u': break;
            default: return fail("invalid escape");
        }
        ++pos_;
        unsigned unit = 0;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail_at("lone trailing surrogate in hex escape", pos_ - 1);
        if (unit < 0xD800 || unit > 0xDBFF) return true;
        // A leading surrogate must be followed at once by a trailing one.
        if (at_end()) return fail("EOF while parsing a string");
        if (peek() != '\\') return fail("lone leading surrogate in hex escape");
        ++pos_;
        if (at_end()) return fail("EOF while parsing a string");
        if (peek() != 'u') return fail("lone leading surrogate in hex escape");
        ++pos_;
        if (!hex4(unit)) return false;
        if (unit < 0xDC00 || unit > 0xDFFF)
            return fail_at("lone leading surrogate in hex escape", pos_ - 1);
        return true;
    }

    bool hex4(unsigned& unit) {
        // read_hex4 stops at the text's end or at the first non-hex byte; pos_ moves past the
        // digits read, so the fault falls on that byte or at the end.
        const HexUnit read = read_hex4(text_.data() + pos_, text_.data() + text_.size());
        pos_ += read.digits;
        if (read.digits != 4)
            return at_end() ? fail("EOF while parsing a string") : fail("invalid escape");
        unit = read.value;
        return true;
    }

    // One multi-byte UTF-8 character.
    bool utf8_sequence() {
        // pos_ moves past the bytes checked as good, so a fault points at the first wrong byte.
        const Utf8Check check = check_utf8(bytes(pos_), bytes(text_.size()));
        pos_ += check.good;
        if (check.length != 0) return true;
        // A good count of 0 means the lead byte itself is wrong (e.g. 0x80 or 0xC0). A sequence
        // cut short by the end of the text reads as EOF instead.
        return check.good != 0 && at_end() ? fail("EOF while parsing a string")
                                           : fail("invalid unicode code point");
    }

    const unsigned char* bytes(std::size_t offset) const noexcept {
        return reinterpret_cast<const unsigned char*>(text_.data()) + offset;
    }

    std::string_view text_;
    std::size_t max_nesting_;
    PassedText& passed_;
    std::size_t pos_ = 0;
    const char* fault_ = nullptr;
    std::size_t fault_offset_ = 0;
};

std::string at_position(std::string_view text, std::size_t offset, PassedText& passed) {
    // Clamping keeps substr and the column arithmetic in range for an offset past the end.
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    // Counted a piece at a time, so that a long text's pages are given back
    // behind the count.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::size_t line = 1;
    // Pieces of 1 MiB; progress is reported after each piece is counted.
    for (std::size_t start = 0; start < before.size(); start += kPiece) {
        const std::string_view piece = before.substr(start, kPiece);
        line += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
        passed.reached(piece.data());
    }
    const std::size_t newline = before.rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    // A fault at a byte counts that byte; a fault at the end counts what was read.
    const std::size_t column = offset - line_start + (offset < text.size() ? 1 : 0);
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

std::string describe_syntax_fault(std::string_view text, std::size_t max_nesting,
                                  const ParseStop& stop, PassedText passed) {
    // Taken before the scan, whose reached() calls go to `passed`.
    PassedText counting = passed;  // the count starts over from the beginning
    Scanner scanner(text, max_nesting, passed);
    const bool whole = scanner.document();
    // The scan can accept a text the parser refused; then the parser's own stop is worded instead.
    if (whole) return stop.what + at_position(text, stop.offset, counting);
    // A false document() always comes through fail or fail_at, so fault() is set here.
    return scanner.fault() + at_position(text, scanner.fault_offset(), counting);
}

std::string describe_fault_at(std::string_view text, std::size_t offset, const char* what) {
    PassedText in_memory;  // the texts placed this way are read into memory
    // No scan here: `what` is given and only the place is worded.
    return what + at_position(text, offset, in_memory);
}

}  // namespace cortexa
