// Many associations in one call, with the effect of adding them one by one.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "store/adjacency_store.hpp"
#include "store/upsert.hpp"

namespace cortexa {

struct AssociationRow {
    std::string_view a;
    std::string_view b;
    UpsertValues values;
};

// Adds rows of associations, a few at a time, keeping what it takes to take
// them all back: a caller that converts its rows as it goes can still make
// the whole batch all or nothing.
//
// Each row has exactly the effect of add_association. The lookups of a few
// rows are started together, so that their memory latencies overlap, which
// one call per row cannot do.
class AssociationBatch {
public:
    explicit AssociationBatch(AdjacencyStore& adj) noexcept : adj_(adj) {}
    AssociationBatch(const AssociationBatch&) = delete;
    AssociationBatch& operator=(const AssociationBatch&) = delete;

    // Makes room to take back `rows` more rows, for a caller that knows how
    // many will come. Only an optimisation.
    void reserve(std::size_t rows);

    // Adds the rows, in order. On an exception (memory) these rows are taken
    // back; the rows of earlier calls stay until rollback().
    void add(std::span<const AssociationRow> rows);

    // Takes back every row added, newest first: the store then holds what
    // it held before the first row.
    void rollback() noexcept;

private:
    // An entry as a row found it, before the row strengthened it; or one it
    // created, which taking it back removes.
    struct Before {
        Placement at;
        float weight;
        float decay_resistance;
        float salience;
        bool is_landmark;
    };

    void add_window(std::span<const AssociationRow> rows);
    void record(const Placement& at);
    void take_back_to(std::size_t kept) noexcept;

    AdjacencyStore& adj_;
    std::vector<Before> undo_;
};

}  // namespace cortexa
