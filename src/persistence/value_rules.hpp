// The rules for each value of a document: version and every field of an entry.
#pragma once

// What each value of a document may be: the one statement of the rules for
// the version and for every field of an edge. The readers describe each
// value they meet as a JsonScalar, ask these functions, and act on the
// answer: the streaming reader takes an accepted value and leaves anything
// else to the tree reader, which words the fault.
#include <cstdint>
#include <optional>
#include <string_view>

#include "persistence/document_format.hpp"
#include "persistence/edge_fields.hpp"
#include "store/float_math.hpp"
#include "store/memory_edge.hpp"

namespace cortexa {

// The JSON types as the parser reports them. Integers without fraction or
// exponent come as int64 (when they fit) or uint64; every other number as a
// double.
enum class JsonType : std::uint8_t { null, boolean, int64, uint64, double_, string, container };

// A value met in a document; only the member of its type is meaningful.
struct JsonScalar {
    JsonType type = JsonType::null;
    bool as_bool = false;
    std::int64_t as_int64 = 0;
    std::uint64_t as_uint64 = 0;
    double as_double = 0.0;
    std::string_view as_string;

    static JsonScalar null() noexcept { return {}; }
    static JsonScalar container() noexcept { return of(JsonType::container); }
    static JsonScalar boolean(bool value) noexcept {
        JsonScalar scalar = of(JsonType::boolean);
        scalar.as_bool = value;
        return scalar;
    }
    static JsonScalar int64(std::int64_t value) noexcept {
        JsonScalar scalar = of(JsonType::int64);
        scalar.as_int64 = value;
        return scalar;
    }
    static JsonScalar uint64(std::uint64_t value) noexcept {
        JsonScalar scalar = of(JsonType::uint64);
        scalar.as_uint64 = value;
        return scalar;
    }
    static JsonScalar double_(double value) noexcept {
        JsonScalar scalar = of(JsonType::double_);
        scalar.as_double = value;
        return scalar;
    }
    static JsonScalar string(std::string_view value) noexcept {
        JsonScalar scalar = of(JsonType::string);
        scalar.as_string = value;
        return scalar;
    }

private:
    static JsonScalar of(JsonType type) noexcept {
        JsonScalar scalar;
        scalar.type = type;
        return scalar;
    }
};

enum class Verdict : std::uint8_t { ok, wrong_type, out_of_range };

// Judges `value` for `field` and, when it is accepted, stores it: in `edge`,
// or for the project in `project` (a view of the value's own text).
//
// A float field takes any number, rounded to the nearest float (beyond the
// float range: the infinity of its sign), and null as NaN, which is how the
// writer prints it. An unsigned field takes an integer without fraction or
// exponent that fits its width; a negative or too large one is out of range.
inline Verdict read_field(EdgeField field, const JsonScalar& value, MemoryEdge& edge,
                          std::string_view& project) noexcept {
    switch (field_kind(field)) {
        case FieldKind::f32: {
            float number = 0.0F;
            switch (value.type) {
                case JsonType::int64: number = static_cast<float>(value.as_int64); break;
                case JsonType::uint64: number = static_cast<float>(value.as_uint64); break;
                case JsonType::double_: number = narrow_to_f32(value.as_double); break;
                case JsonType::null: number = kNullFloat; break;
                default: return Verdict::wrong_type;
            }
            set_float_field(edge, field, number);
            return Verdict::ok;
        }
        case FieldKind::u8:
        case FieldKind::u32:
        case FieldKind::u64: {
            std::uint64_t number = 0;
            if (value.type == JsonType::uint64) {
                number = value.as_uint64;
            } else if (value.type == JsonType::int64) {
                if (value.as_int64 < 0) return Verdict::out_of_range;
                number = static_cast<std::uint64_t>(value.as_int64);
            } else {
                return Verdict::wrong_type;
            }
            return set_unsigned_field(edge, field, number) ? Verdict::ok : Verdict::out_of_range;
        }
        case FieldKind::string:
            if (value.type != JsonType::string) return Verdict::wrong_type;
            project = value.as_string;
            return Verdict::ok;
        case FieldKind::boolean:
            if (value.type != JsonType::boolean) return Verdict::wrong_type;
            edge.is_landmark = value.as_bool;
            return Verdict::ok;
    }
    return Verdict::wrong_type;
}

// The version that a "version" member gives, when it makes the document
// the versioned form: a non-negative integer without fraction or exponent.
// Anything else (nothing here) means the unversioned form.
inline std::optional<std::uint64_t> document_version(const JsonScalar& value) noexcept {
    if (value.type == JsonType::uint64) return value.as_uint64;
    if (value.type == JsonType::int64 && value.as_int64 >= 0)
        return static_cast<std::uint64_t>(value.as_int64);
    return std::nullopt;
}

// The version as it is compared and reported: its low 32 bits.
inline std::uint32_t version_number(std::uint64_t version) noexcept {
    return static_cast<std::uint32_t>(version);
}

inline bool newer_than_engine(std::uint64_t version) noexcept {
    return version_number(version) > kEngineVersion;
}

}  // namespace cortexa
