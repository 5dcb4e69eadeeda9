// Many associations in one call, with the effect of adding them one by one.
#pragma once

#include <span>
#include <string_view>

#include "store/adjacency_store.hpp"
#include "store/upsert.hpp"

namespace cortexa {

struct AssociationRow {
    std::string_view a;
    std::string_view b;
    UpsertValues values;
};

// Has exactly the effect of add_association on each row, in order. Strong
// guarantee: on an exception (memory) nothing has changed.
//
// Every row's entries are found or inserted first, in row order, and only
// then strengthened, in row order: an entry is inserted by the first row
// that names it, with that row's values, and strengthened by each row that
// names it in turn, just as one call per row would do. Lookups of a few
// rows at a time are started together so that their memory latencies
// overlap, which one call per row cannot do.
void add_associations(AdjacencyStore& adj, std::span<const AssociationRow> rows);

}  // namespace cortexa
