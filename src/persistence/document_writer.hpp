#pragma once

#include <string>

#include "store/adjacency_store.hpp"

namespace cortexa {

// The version this engine writes and the newest it reads.
inline constexpr std::uint32_t kEngineVersion = 2;

// Appends the graph document of `adj` to `out`: compact JSON whose members
// are sorted by name at every level, so that the same content always gives
// the same bytes, whatever the store's internal order.
void write_document(const AdjacencyStore& adj, std::string& out);

}  // namespace cortexa
