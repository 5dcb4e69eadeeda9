#include "persistence/edge_fields.hpp"

#include <array>
#include <limits>

namespace cortexa {
namespace {

constexpr std::array<std::string_view, kEdgeFieldCount> kNames = {
    "weight",     "latency_tier", "decay_resistance", "project_id",      "last_strengthened",
    "created_at", "is_landmark",  "salience",         "retrieval_count", "useful_count",
};

constexpr std::array<FieldKind, kEdgeFieldCount> kKinds = {
    FieldKind::f32, FieldKind::u8,      FieldKind::f32, FieldKind::string, FieldKind::u64,
    FieldKind::u64, FieldKind::boolean, FieldKind::f32, FieldKind::u32,    FieldKind::u32,
};

}  // namespace

EdgeField edge_field_named(std::string_view name) noexcept {
    // Called for every member of every edge: the length and first byte pick
    // the one candidate, and a comparison of known length confirms it.
    using namespace std::string_view_literals;
    const auto is = [&](std::string_view known, EdgeField field) {
        return name == known ? field : EdgeField::unknown;
    };
    switch (name.size()) {
        case 6: return is("weight"sv, EdgeField::weight);
        case 8: return is("salience"sv, EdgeField::salience);
        case 10:
            return name[0] == 'p' ? is("project_id"sv, EdgeField::project_id)
                                  : is("created_at"sv, EdgeField::created_at);
        case 11: return is("is_landmark"sv, EdgeField::is_landmark);
        case 12:
            return name[0] == 'l' ? is("latency_tier"sv, EdgeField::latency_tier)
                                  : is("useful_count"sv, EdgeField::useful_count);
        case 15: return is("retrieval_count"sv, EdgeField::retrieval_count);
        case 16: return is("decay_resistance"sv, EdgeField::decay_resistance);
        case 17: return is("last_strengthened"sv, EdgeField::last_strengthened);
        default: return EdgeField::unknown;
    }
}

std::string_view edge_field_name(EdgeField field) noexcept {
    return kNames[static_cast<std::size_t>(field)];
}

FieldKind field_kind(EdgeField field) noexcept { return kKinds[static_cast<std::size_t>(field)]; }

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
    constexpr std::uint64_t kU8 = std::numeric_limits<std::uint8_t>::max();
    constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
    switch (field) {
        case EdgeField::latency_tier:
            if (value > kU8) return false;
            edge.latency_tier = static_cast<std::uint8_t>(value);
            return true;
        case EdgeField::retrieval_count:
            if (value > kU32) return false;
            edge.retrieval_count = static_cast<std::uint32_t>(value);
            return true;
        case EdgeField::useful_count:
            if (value > kU32) return false;
            edge.useful_count = static_cast<std::uint32_t>(value);
            return true;
        case EdgeField::last_strengthened: edge.last_strengthened = value; return true;
        case EdgeField::created_at: edge.created_at = value; return true;
        default: return false;
    }
}

}  // namespace cortexa
