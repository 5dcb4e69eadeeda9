#include "store/strengthen.hpp"

#include "store/float_math.hpp"

namespace cortexa {
namespace {

constexpr float kWeightStep = 0.15f;
constexpr float kWeightCeiling = 1.0f;
constexpr float kResistanceStep = 0.5f;
constexpr float kResistanceCeiling = 5.0f;
constexpr float kPromotionResistanceFactor = 1.5f;
constexpr std::uint8_t kPromotedTier = 0;

}  // namespace

void strengthen_step(EdgeRef edge, std::uint64_t current_time) noexcept {
    if (strengthening_due(edge.cold->last_strengthened, current_time))
        strengthen_due_entry(edge, current_time);
}

void strengthen_due_entry(EdgeRef edge, std::uint64_t current_time) noexcept {
    edge.hot->weight = min_or_bound(edge.hot->weight + kWeightStep, kWeightCeiling);
    edge.hot->decay_resistance =
        min_or_bound(edge.hot->decay_resistance + kResistanceStep, kResistanceCeiling);
    edge.cold->last_strengthened = current_time;
}

void promote_step(EdgeRef edge) noexcept {
    edge.hot->latency_tier = kPromotedTier;
    edge.hot->decay_resistance =
        min_or_bound(edge.hot->decay_resistance * kPromotionResistanceFactor, kResistanceCeiling);
    edge.hot->weight = kWeightCeiling;
}

void strengthen_edge(AdjacencyStore& adj, std::string_view from, std::string_view to,
                     std::uint64_t current_time) noexcept {
    if (const EdgeRef edge = adj.find_entry(from, to)) strengthen_step(edge, current_time);
}

void promote_and_strengthen(AdjacencyStore& adj, std::string_view from,
                            std::string_view to) noexcept {
    if (const EdgeRef edge = adj.find_entry(from, to)) promote_step(edge);
}

}  // namespace cortexa
