// The canonical reader: a document laid out as the writer writes it, read without a tokenizer.
#include "persistence/canonical_reader.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "persistence/document_format.hpp"
#include "persistence/edge_batch.hpp"
#include "persistence/edge_fields.hpp"
#include "persistence/json/json_number.hpp"
#include "persistence/json/unicode.hpp"
#include "persistence/value_rules.hpp"

namespace cortexa {
namespace {

// The bytes of a string that end a plain run: the quote, the backslash,
// control characters (not allowed unescaped) and non-ASCII bytes (whose
// UTF-8 must be checked).
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Flags, in the high bit of each byte, the bytes of `word` that end a plain
// run. The lowest flag is exact (borrows only run towards higher bytes).
constexpr std::uint64_t special_bytes(std::uint64_t word) noexcept {
    const auto zero_in = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHighs;
    return control | zero_in(word ^ ('"' * kOnes)) | zero_in(word ^ ('\\' * kOnes)) |
           (word & kHighs);
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Compares `size` bytes a word at a time: the member names and punctuation
// are compared on every edge, and a call to memcmp costs more than they do.
template <std::size_t size>
bool same_bytes(const char* a, const char* b) noexcept {
    if constexpr (size >= 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return x == y && same_bytes<size - 8>(a + 8, b + 8);
    } else if constexpr (size >= 4) {
        std::uint32_t x;
        std::uint32_t y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x == y && same_bytes<size - 4>(a + 4, b + 4);
    } else if constexpr (size >= 1) {
        return a[0] == b[0] && same_bytes<size - 1>(a + 1, b + 1);
    } else {
        return true;
    }
}

class CanonicalReader {
public:
    CanonicalReader(std::string_view text, AdjacencyStore& adj, PassedText passed)
        : at_(text.data()),
          end_(text.data() + text.size()),
          passed_(passed),
          adj_(adj),
          batch_(adj) {}

    bool document() {
        if (!literal("{\"graph\":{\"adj\":{")) return false;
        if (!next_is('}')) {
            do {
                if (!key_and_map()) return false;
            } while (next_is(','));
            if (!literal("}")) return false;
        }
        if (!literal("},\"version\":")) return false;
        std::uint64_t version = 0;
        const char* const after = scan_unsigned(at_, end_, version);
        if (after == nullptr) return false;
        at_ = after;
        // A newer version is reported by the general reader.
        if (newer_than_engine(version) || !literal("}")) return false;
        for (; at_ != end_; ++at_)
            if (*at_ != ' ' && *at_ != '\t' && *at_ != '\n' && *at_ != '\r') return false;
        return true;
    }

private:
    bool key_and_map() {
        std::string_view name;
        if (!string(name) || !literal(":{")) return false;
        const NameId key = adj_.insert_key(adj_.hash_name(name));
        if (key == kNoName) return false;  // a repeated concept: last-wins
        if (!next_is('}')) {
            do {
                passed_.reached(at_);
                if (!edge(key)) return false;
            } while (next_is(','));
            if (!literal("}")) return false;
        }
        return batch_.append(key);
    }

    bool edge(NameId key) {
        std::string_view neighbour;
        std::string_view project;
        MemoryEdge values{};
        if (!string(neighbour)) return false;
        if (!literal(":") ||
            !members(values, project, std::make_index_sequence<kEdgeFieldCount>()) || !literal("}"))
            return false;
        return batch_.add(key, neighbour, project, values);
    }

    template <std::size_t... Positions>
    bool members(MemoryEdge& values, std::string_view& project, std::index_sequence<Positions...>) {
        return (member<Positions>(values, project) && ...);
    }

    // The member at `Position` of the written layout: its name, then its
    // value as its kind reads.
    template <std::size_t Position>
    bool member(MemoryEdge& values, std::string_view& project) {
        using Member = CanonicalMember<Position>;
        if (!bytes<Member::size>(Member::text.data())) return false;
        constexpr FieldKind kind = field_kind(Member::field);
        if constexpr (kind == FieldKind::f32) {
            return float_field(Member::field, values);
        } else if constexpr (kind == FieldKind::boolean) {
            bool landmark = false;
            if (literal("true")) {
                landmark = true;
            } else if (!literal("false")) {
                return false;
            }
            std::string_view unused;
            return read_field(Member::field, JsonScalar::boolean(landmark), values, unused) ==
                   Verdict::ok;
        } else if constexpr (kind == FieldKind::string) {
            return string(project);
        } else {
            return unsigned_field(Member::field, values);
        }
    }

    // The value rules are the general readers' own, so that every value
    // they accept is stored the same.
    bool unsigned_field(EdgeField field, MemoryEdge& values) {
        std::uint64_t number = 0;
        const char* const after = scan_unsigned(at_, end_, number);
        if (after == nullptr) return false;
        at_ = after;
        std::string_view unused;
        return read_field(field, JsonScalar::uint64(number), values, unused) == Verdict::ok;
    }

    bool float_field(EdgeField field, MemoryEdge& values) {
        std::string_view unused;
        if (literal("null"))
            return read_field(field, JsonScalar::null(), values, unused) == Verdict::ok;
        double number = 0.0;
        const char* const after = scan_fraction(at_, end_, number);
        if (after == nullptr) return false;
        at_ = after;
        return read_field(field, JsonScalar::double_(number), values, unused) == Verdict::ok;
    }

    template <std::size_t N>
    bool literal(const char (&text)[N]) noexcept {
        return bytes<N - 1>(text);
    }

    template <std::size_t size>
    bool bytes(const char* text) noexcept {
        if (static_cast<std::size_t>(end_ - at_) < size || !same_bytes<size>(at_, text))
            return false;
        at_ += size;
        return true;
    }

    bool next_is(char c) noexcept {
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }

    // A JSON string: a view of the text, or of a decoded copy when it has
    // escapes (valid until the batch is appended).
    bool string(std::string_view& out) {
        if (!next_is('"')) return false;
        const char* const start = at_;
        for (;;) {
            while (end_ - at_ >= 8) {
                std::uint64_t word;
                std::memcpy(&word, at_, sizeof word);
                if constexpr (std::endian::native == std::endian::big) word = byteswap(word);
                const std::uint64_t special = special_bytes(word);
                if (special != 0) {
                    at_ += std::countr_zero(special) / 8;
                    break;
                }
                at_ += 8;
            }
            if (at_ == end_) return false;
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                out = std::string_view(start, static_cast<std::size_t>(at_ - start));
                ++at_;
                return true;
            }
            if (byte == '\\') return escaped(start, out);
            if (byte < 0x20) return false;
            if (byte >= 0x80) {
                const std::size_t length = utf8_length();
                if (length == 0) return false;
                at_ += length;
            } else {
                ++at_;
            }
        }
    }

    // The rest of a string from its first backslash, decoded into a copy.
    bool escaped(const char* start, std::string_view& out) {
        decoded_.assign(start, at_);
        while (at_ != end_) {
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                ++at_;
                out = batch_.copy(decoded_);
                return true;
            }
            if (byte < 0x20) return false;
            if (byte >= 0x80) {
                const std::size_t length = utf8_length();
                if (length == 0) return false;
                decoded_.append(at_, length);
                at_ += length;
                continue;
            }
            if (byte != '\\') {
                decoded_ += static_cast<char>(byte);
                ++at_;
                continue;
            }
            if (++at_ == end_) return false;
            switch (*at_++) {
                case '"': decoded_ += '"'; break;
                case '\\': decoded_ += '\\'; break;
                case '/': decoded_ += '/'; break;
                case 'b': decoded_ += '\b'; break;
                case 'f': decoded_ += '\f'; break;
                case 'n': decoded_ += '\n'; break;
                case 'r': decoded_ += '\r'; break;
                case 't': decoded_ += '\t'; break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex4(code)) return false;
                    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a lone low surrogate
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(decoded_, code);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    bool hex4(std::uint32_t& code) noexcept {
        const HexUnit unit = read_hex4(at_, end_);
        if (unit.digits != 4) return false;
        code = unit.value;
        at_ += 4;
        return true;
    }

    // The length of the well-formed UTF-8 character at at_, or 0.
    std::size_t utf8_length() const noexcept {
        return check_utf8(reinterpret_cast<const unsigned char*>(at_),
                          reinterpret_cast<const unsigned char*>(end_))
            .length;
    }

    static std::uint64_t byteswap(std::uint64_t word) noexcept { return __builtin_bswap64(word); }

    const char* at_;
    const char* const end_;
    PassedText passed_;
    AdjacencyStore& adj_;
    EdgeBatch batch_;
    std::string decoded_;
};

// Whether the text ends with `},"version":` and digits, then whitespace.
bool ends_as_written(std::string_view text) noexcept {
    std::size_t end = text.size();
    while (end != 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' ||
                        text[end - 1] == '\r'))
        --end;
    if (end == 0 || text[end - 1] != '}') return false;
    const std::size_t digits_end = --end;
    while (end != 0 && text[end - 1] >= '0' && text[end - 1] <= '9') --end;
    return end != digits_end && text.substr(0, end).ends_with("},\"version\":");
}

}  // namespace

std::unique_ptr<AdjacencyStore> read_canonical(std::string_view text, PassedText passed) {
    // A text that does not end as the writer's do is left to the general
    // readers before the whole of it is read in vain.
    if (!ends_as_written(text)) return nullptr;
    auto adj = std::make_unique<AdjacencyStore>();
    if (!CanonicalReader(text, *adj, passed).document()) return nullptr;
    adj->finish_bulk_build();
    return adj;
}

}  // namespace cortexa
