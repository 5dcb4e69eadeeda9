#pragma once

#include <bit>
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

EdgeField edge_field_named(std::string_view name) noexcept;
std::string_view edge_field_name(EdgeField field) noexcept;
FieldKind field_kind(EdgeField field) noexcept;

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
