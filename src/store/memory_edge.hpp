#pragma once

#include <cstdint>

#include "store/name_table.hpp"

namespace cortexa {

// A directed entry is stored in two parallel parts. The hot part holds what
// the walks read (spreading, decay, clusters, export), packed into 24 bytes so
// that they stream through as little memory as possible; the cold part holds
// the bookkeeping that only strengthening, feedback and documents touch.
struct EdgeHot {
    NameId target;      // the neighbour this entry points to
    NameId project_id;  // interned project identifier
    float weight;
    float salience;
    float decay_resistance;
    std::uint8_t latency_tier;
    bool is_landmark;
};

struct EdgeCold {
    std::uint64_t last_strengthened;
    std::uint64_t created_at;
    std::uint32_t retrieval_count;
    std::uint32_t useful_count;
};

static_assert(sizeof(EdgeHot) == 24 && sizeof(EdgeCold) == 24);

// One directed entry as a whole value: what an insertion starts from.
struct MemoryEdge {
    float weight = 0.0f;
    std::uint8_t latency_tier = 0;
    float decay_resistance = 1.0f;
    NameId project_id = kNoName;
    std::uint64_t last_strengthened = 0;
    std::uint64_t created_at = 0;
    bool is_landmark = false;
    float salience = 0.5f;
    std::uint32_t retrieval_count = 0;
    std::uint32_t useful_count = 0;
};

// Both parts of one stored entry, changed in place.
struct EdgeRef {
    EdgeHot* hot = nullptr;
    EdgeCold* cold = nullptr;
    explicit operator bool() const noexcept { return hot != nullptr; }
};

struct ConstEdgeRef {
    const EdgeHot* hot = nullptr;
    const EdgeCold* cold = nullptr;
    explicit operator bool() const noexcept { return hot != nullptr; }
};

}  // namespace cortexa
