#pragma once

#include <cstdint>

#include "store/name_table.hpp"

namespace cortexa {

// One directed entry from a concept to a neighbour. The neighbour's id lives
// beside the record in the owning node, not in it.
//
// Field order here is for packing (42 bytes of data in 48); the document
// order of the fields is fixed elsewhere.
struct MemoryEdge {
    float weight = 0.0f;
    float decay_resistance = 1.0f;
    float salience = 0.5f;
    NameId project_id = kNoName;
    std::uint64_t last_strengthened = 0;
    std::uint64_t created_at = 0;
    std::uint32_t retrieval_count = 0;
    std::uint32_t useful_count = 0;
    std::uint8_t latency_tier = 0;
    bool is_landmark = false;
};

static_assert(sizeof(MemoryEdge) == 48);

}  // namespace cortexa
