// The working memory spreading activation keeps between calls: queue, marks, lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/id_marks.hpp"
#include "analysis/ring_queue.hpp"
#include "store/memory_edge.hpp"

namespace cortexa {

// The working memory of spreading activation, kept from one call to the next
// (a large walk's lists run to tens of megabytes, and fresh pages cost more
// than the walk over them). Each call starts by clearing it and leaves nothing
// in it that a later call reads.
//
// Entries are recorded as references into the store: they stay valid for the
// whole call, since nothing is inserted or removed during it and the steps
// change entries in place.
struct WalkMemory {
    struct Pending {
        NameId node;
        float energy;
    };
    struct Activated {
        NameId id;
        float energy;
    };

    IdMarks visited;
    RingQueue<Pending> queue;
    std::vector<Activated> activated;
    std::vector<std::string_view> outside;  // starting names without an id
    std::vector<EdgeRef> promotions;
    std::vector<EdgeRef> strengthenings;  // only those the rate limit lets through
    std::uint64_t current_time = 0;       // of the walk, for the strengthenings

    void clear(std::size_t id_bound) {
        visited.reset(id_bound);
        queue.clear();
        activated.clear();
        outside.clear();
        promotions.clear();
        strengthenings.clear();
    }
};

}  // namespace cortexa
