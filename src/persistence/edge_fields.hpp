// The fields of an entry in a document: their order, names, kinds and which are required.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "store/memory_edge.hpp"

namespace cortexa {

// The members of an edge in a document, in the record's declaration order:
// the order of the positional form and of the search for missing members.
enum class EdgeField : std::uint8_t {
    weight,
    latency_tier,
    decay_resistance,
    project_id,
    last_strengthened,
    created_at,
    is_landmark,
    salience,
    retrieval_count,
    useful_count,
    unknown,  // any other member name: ignored
};

inline constexpr std::uint32_t kEdgeFieldCount = 10;
// The first this many fields must be given; the others have defaults.
inline constexpr std::uint32_t kRequiredEdgeFields = 5;
// A positional edge may leave off fields from the end, down to the required.
inline constexpr std::uint32_t kMinPositionalFields = kRequiredEdgeFields;

// How a field's value is written and read.
enum class FieldKind : std::uint8_t { f32, u8, u32, u64, string, boolean };

// One field of an entry: its member name and the kind of its value.
struct FieldSpec {
    std::string_view name;
    FieldKind kind;
};

// The one table of the entry's fields, in EdgeField's order. Everything else
// about a field follows from it: names, kinds, ranges, the canonical order.
inline constexpr std::array<FieldSpec, kEdgeFieldCount> kEdgeFields = {{
    {"weight", FieldKind::f32},
    {"latency_tier", FieldKind::u8},
    {"decay_resistance", FieldKind::f32},
    {"project_id", FieldKind::string},
    {"last_strengthened", FieldKind::u64},
    {"created_at", FieldKind::u64},
    {"is_landmark", FieldKind::boolean},
    {"salience", FieldKind::f32},
    {"retrieval_count", FieldKind::u32},
    {"useful_count", FieldKind::u32},
}};

constexpr const FieldSpec& field_spec(EdgeField field) noexcept {
    return kEdgeFields[static_cast<std::size_t>(field)];
}

// The range rule of an unsigned kind: its largest value.
constexpr std::uint64_t largest_value(FieldKind kind) noexcept {
    switch (kind) {
        case FieldKind::u8: return std::numeric_limits<std::uint8_t>::max();
        case FieldKind::u32: return std::numeric_limits<std::uint32_t>::max();
        default: return std::numeric_limits<std::uint64_t>::max();
    }
}

// The fields in the order a written document holds them: by the bytes of
// their names, as every member of the document is sorted.
inline constexpr std::array<EdgeField, kEdgeFieldCount> kCanonicalFieldOrder = [] {
    std::array<EdgeField, kEdgeFieldCount> order{};
    for (std::uint32_t i = 0; i < kEdgeFieldCount; ++i) order[i] = static_cast<EdgeField>(i);
    std::sort(order.begin(), order.end(),
              [](EdgeField a, EdgeField b) { return field_spec(a).name < field_spec(b).name; });
    return order;
}();

// The member at `Position` of the written layout: its field, and its name
// as the layout puts it before the value, ,"name": (the first with { for
// the comma). The writer prints these texts and the canonical reader
// expects them, so both follow the table.
template <std::size_t Position>
struct CanonicalMember {
    static constexpr EdgeField field = kCanonicalFieldOrder[Position];
    static constexpr std::size_t size = field_spec(field).name.size() + 4;
    static constexpr std::array<char, size> text = [] {
        std::array<char, size> bytes{};
        const std::string_view name = field_spec(field).name;
        bytes[0] = Position == 0 ? '{' : ',';
        bytes[1] = '"';
        for (std::size_t i = 0; i < name.size(); ++i) bytes[2 + i] = name[i];
        bytes[size - 2] = '"';
        bytes[size - 1] = ':';
        return bytes;
    }();
};

// The bytes of an entry in the written layout that are not values: the
// braces, each member's quoted name and colon, and the commas between.
inline constexpr std::size_t kEntryPunctuationBytes = [] {
    std::size_t bytes = 2 + (kEdgeFieldCount - 1);
    for (const FieldSpec& spec : kEdgeFields) bytes += spec.name.size() + 3;
    return bytes;
}();

EdgeField edge_field_named(std::string_view name) noexcept;

constexpr std::string_view edge_field_name(EdgeField field) noexcept {
    return field_spec(field).name;
}
constexpr FieldKind field_kind(EdgeField field) noexcept { return field_spec(field).kind; }

// The type a field expects, as fault descriptions name it ("u8", "a string").
std::string_view expected_type(FieldKind kind) noexcept;

inline std::uint32_t field_bit(EdgeField field) noexcept {
    return 1u << static_cast<std::uint32_t>(field);
}

// The first required field that `seen` (a set of field_bit()s) lacks, or
// unknown when none is missing: the one a fault names.
inline EdgeField first_missing_field(std::uint32_t seen) noexcept {
    const auto first_absent = static_cast<std::uint32_t>(std::countr_one(seen));
    return first_absent < kRequiredEdgeFields ? static_cast<EdgeField>(first_absent)
                                              : EdgeField::unknown;
}

// What null reads as in a float field: the writer prints NaN as null, JSON
// having no number for it.
inline constexpr float kNullFloat = std::numeric_limits<float>::quiet_NaN();

// Stores a value in a field of kind f32 or in an unsigned one. The unsigned
// store refuses a value that does not fit the field's width (returns false).
void set_float_field(MemoryEdge& edge, EdgeField field, float value) noexcept;
bool set_unsigned_field(MemoryEdge& edge, EdgeField field, std::uint64_t value) noexcept;

}  // namespace cortexa
