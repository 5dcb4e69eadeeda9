// Reading one directed entry whole, for callers outside the store.
#include "store/entry_reading.hpp"

namespace cortexa {

// Copies the ten fields one at a time out of the columns through a read-only reference, so
// `fields` keeps its values when the entry later changes or moves.
std::optional<EntryReading> read_entry(const AdjacencyStore& adj, std::string_view from,
                                       std::string_view to) noexcept {
    const ConstEdgeRef entry = adj.find_entry(from, to);
    // An absent entry, including one with an unknown name, gives nothing rather than a
    // default-valued reading.
    if (!entry) return std::nullopt;
    EntryReading reading;
    MemoryEdge& fields = reading.fields;
    fields.weight = entry.weight();
    fields.latency_tier = entry.latency_tier();
    fields.decay_resistance = entry.decay_resistance();
    fields.project_id = entry.project_id();
    fields.last_strengthened = entry.last_strengthened();
    fields.created_at = entry.created_at();
    fields.is_landmark = entry.is_landmark();
    fields.salience = entry.salience();
    fields.retrieval_count = entry.retrieval_count();
    fields.useful_count = entry.useful_count();
    // Only this member still refers into the store.
    reading.project = adj.name(entry.project_id());
    return reading;
}

}  // namespace cortexa
