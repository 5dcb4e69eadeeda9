// Reading one directed entry whole, for callers outside the store.
#pragma once

#include <optional>
#include <string_view>

#include "store/adjacency_store.hpp"
#include "store/memory_edge.hpp"

namespace cortexa {

// The ten fields of one entry; `project` views the store's text of
// fields.project_id and lasts until the store changes.
struct EntryReading {
    MemoryEdge fields;
    std::string_view project;
};

// The entry from -> to, or nothing when it does not exist.
std::optional<EntryReading> read_entry(const AdjacencyStore& adj, std::string_view from,
                                       std::string_view to) noexcept;

}  // namespace cortexa
