// The strengthening and promotion steps, and the methods that apply them to one entry.
#include "store/strengthen.hpp"

#include "store/float_math.hpp"
#include "store/memory_rules.hpp"

namespace cortexa {

void strengthen_step(EdgeRef edge, std::uint64_t current_time) noexcept {
    if (strengthening_due(edge.last_strengthened(), current_time))
        strengthen_due_entry(edge, current_time);
}

void strengthen_due_entry(EdgeRef edge, std::uint64_t current_time) noexcept {
    edge.weight() = min_or_bound(edge.weight() + kStrengthenWeightStep, kMaxWeight);
    edge.decay_resistance() = min_or_bound(edge.decay_resistance() + kStrengthenResistanceStep,
                                           kStrengthenResistanceCeiling);
    // Only this line moves last_strengthened, and strengthen_step calls it only when due, so calls
    // refused by the rate limit do not push the window back.
    edge.last_strengthened() = current_time;
}

void promote_step(EdgeRef edge) noexcept {
    edge.latency_tier() = kPromotedTier;
    // Promotion scales the resistance instead of adding a step, yet shares the strengthening
    // ceiling. It leaves last_strengthened untouched, so a promotion does not use up the entry's
    // strengthening window.
    edge.decay_resistance() = min_or_bound(edge.decay_resistance() * kPromotionResistanceFactor,
                                           kStrengthenResistanceCeiling);
    edge.weight() = kMaxWeight;
}

void strengthen_edge(AdjacencyStore& adj, std::string_view from, std::string_view to,
                     std::uint64_t current_time) noexcept {
    if (const EdgeRef edge = adj.find_entry(from, to)) strengthen_step(edge, current_time);
}

void promote_and_strengthen(AdjacencyStore& adj, std::string_view from,
                            std::string_view to) noexcept {
    // Only promote_step runs here: it sets the weight to kMaxWeight, and no time is taken or
    // recorded.
    if (const EdgeRef edge = adj.find_entry(from, to)) promote_step(edge);
}

}  // namespace cortexa
