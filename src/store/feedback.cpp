// Feedback on a retrieval: counts booked, then strengthening or a penalty.
#include "store/feedback.hpp"

#include "store/float_math.hpp"
#include "store/memory_rules.hpp"
#include "store/strengthen.hpp"

namespace cortexa {
namespace {

void book_feedback(EdgeRef edge, bool was_useful, std::uint64_t current_time) noexcept {
    ++edge.retrieval_count();  // unsigned: wraps at 2^32
    if (was_useful) {
        ++edge.useful_count();
        strengthen_step(edge, current_time);
    } else {
        edge.weight() = max_or_bound(edge.weight() - kFeedbackPenalty, kFeedbackPenaltyFloor);
    }
}

}  // namespace

void record_feedback(AdjacencyStore& adj, std::string_view a, std::string_view b, bool was_useful,
                     std::uint64_t current_time) noexcept {
    // Each name is hashed once. For a == b both lookups find the one
    // self-entry, which is then booked twice, as two events would be.
    const NameId a_id = adj.find_name(a);
    const NameId b_id = a == b ? a_id : adj.find_name(b);
    if (const EdgeRef forward = adj.find_entry(a_id, b_id))
        book_feedback(forward, was_useful, current_time);
    if (const EdgeRef backward = adj.find_entry(b_id, a_id))
        book_feedback(backward, was_useful, current_time);
}

}  // namespace cortexa
