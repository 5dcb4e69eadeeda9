// The entry's fields by name: lookup, names, kinds, and storing a value in one.
#include "persistence/edge_fields.hpp"

#include <algorithm>
#include <array>

namespace cortexa {
namespace {

// The fields by the length of their names: no two names share a length and
// a first byte, and no length is shared by more than two.
constexpr std::size_t kLongestName = [] {
    std::size_t longest = 0;
    for (const FieldSpec& spec : kEdgeFields) longest = std::max(longest, spec.name.size());
    return longest;
}();

constexpr auto kFieldsByLength = [] {
    std::array<std::array<EdgeField, 2>, kLongestName + 1> table{};
    for (auto& candidates : table) candidates.fill(EdgeField::unknown);
    for (std::uint32_t i = 0; i < kEdgeFieldCount; ++i) {
        auto& candidates = table[kEdgeFields[i].name.size()];
        candidates[candidates[0] == EdgeField::unknown ? 0 : 1] = static_cast<EdgeField>(i);
    }
    return table;
}();

static_assert(
    [] {
        for (std::uint32_t i = 0; i < kEdgeFieldCount; ++i) {
            std::uint32_t same_length = 0;
            for (std::uint32_t j = 0; j < kEdgeFieldCount; ++j) {
                const std::string_view a = kEdgeFields[i].name;
                const std::string_view b = kEdgeFields[j].name;
                if (a.size() != b.size()) continue;
                ++same_length;
                if (i != j && a[0] == b[0]) return false;
            }
            if (same_length > 2) return false;
        }
        return true;
    }(),
    "edge_field_named tells the fields apart by length and first byte");

}  // namespace

EdgeField edge_field_named(std::string_view name) noexcept {
    // Called for every member of every edge: the length picks at most two
    // candidates, their first bytes one, and a comparison of known length
    // confirms it.
    if (name.size() > kLongestName) return EdgeField::unknown;
    for (const EdgeField field : kFieldsByLength[name.size()])
        if (field != EdgeField::unknown && name[0] == edge_field_name(field)[0])
            return name == edge_field_name(field) ? field : EdgeField::unknown;
    return EdgeField::unknown;
}

std::string_view expected_type(FieldKind kind) noexcept {
    switch (kind) {
        case FieldKind::f32: return "f32";
        case FieldKind::u8: return "u8";
        case FieldKind::u32: return "u32";
        case FieldKind::u64: return "u64";
        case FieldKind::string: return "a string";
        case FieldKind::boolean: return "a boolean";
    }
    return "";
}

void set_float_field(MemoryEdge& edge, EdgeField field, float value) noexcept {
    switch (field) {
        case EdgeField::weight: edge.weight = value; break;
        case EdgeField::decay_resistance: edge.decay_resistance = value; break;
        case EdgeField::salience: edge.salience = value; break;
        default: break;
    }
}

bool set_unsigned_field(MemoryEdge& edge, EdgeField field, std::uint64_t value) noexcept {
    if (value > largest_value(field_kind(field))) return false;
    switch (field) {
        case EdgeField::latency_tier:
            edge.latency_tier = static_cast<std::uint8_t>(value);
            return true;
        case EdgeField::retrieval_count:
            edge.retrieval_count = static_cast<std::uint32_t>(value);
            return true;
        case EdgeField::useful_count:
            edge.useful_count = static_cast<std::uint32_t>(value);
            return true;
        case EdgeField::last_strengthened: edge.last_strengthened = value; return true;
        case EdgeField::created_at: edge.created_at = value; return true;
        default: return false;
    }
}

}  // namespace cortexa
