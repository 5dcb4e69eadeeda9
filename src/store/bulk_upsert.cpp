// add_associations: every row placed in windows of overlapping lookups, then strengthened.
#include "store/bulk_upsert.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace cortexa {
namespace {

// Rows whose lookups run side by side.
constexpr std::size_t kWindow = 8;
// How far ahead of the strengthening the entries are fetched.
constexpr std::size_t kAhead = 8;

struct LookedUp {
    HashedName a;
    HashedName b;
    NameId a_id;
    NameId b_id;
};

// Finds or inserts both entries of each row of rows[start, end), in order.
void place_window(AdjacencyStore& adj, std::span<const AssociationRow> rows, std::size_t start,
                  std::size_t end, std::vector<Placement>& placed, std::size_t& done) {
    std::array<LookedUp, kWindow> looked;
    for (std::size_t i = start; i < end; ++i) {
        LookedUp& row = looked[i - start];
        row.a = adj.hash_name(rows[i].a);
        row.b = rows[i].a == rows[i].b ? row.a : adj.hash_name(rows[i].b);
    }
    for (std::size_t i = start; i < end; ++i) {
        LookedUp& row = looked[i - start];
        row.a_id = adj.find_name(row.a);
        row.b_id = rows[i].a == rows[i].b ? row.a_id : adj.find_name(row.b);
        adj.prefetch_node(row.a_id);
        adj.prefetch_node(row.b_id);
    }
    for (std::size_t i = start; i < end; ++i) {
        const LookedUp& row = looked[i - start];
        adj.prefetch_search(row.a_id, row.b_id);
        adj.prefetch_search(row.b_id, row.a_id);
    }
    for (std::size_t i = start; i < end; ++i) {
        LookedUp& row = looked[i - start];
        // A name missing at the lookup may have been interned since by an
        // earlier row of the window; ids found stay valid, as nothing is
        // released while rows are added.
        if (row.a_id == kNoName) row.a_id = adj.find_name(row.a);
        if (row.b_id == kNoName) row.b_id = adj.find_name(row.b);
        const std::uint32_t forward =
            row.b_id == kNoName ? AdjacencyStore::npos : adj.neighbours(row.a_id).find(row.b_id);
        const std::uint32_t backward =
            row.a_id == kNoName ? AdjacencyStore::npos : adj.neighbours(row.b_id).find(row.a_id);
        if (forward != AdjacencyStore::npos && backward != AdjacencyStore::npos) {
            placed[2 * i] = {row.a_id, forward, false, false};
            placed[2 * i + 1] = {row.b_id, backward, false, false};
        } else {
            const AssociationPlacement at =
                place_association(adj, row.a, row.a_id, row.b, row.b_id, rows[i].values);
            placed[2 * i] = at.forward;
            placed[2 * i + 1] = at.backward;
        }
        done = i + 1;
    }
}

}  // namespace

void add_associations(AdjacencyStore& adj, std::span<const AssociationRow> rows) {
    std::vector<Placement> placed(2 * rows.size());
    std::size_t done = 0;
    try {
        for (std::size_t start = 0; start < rows.size(); start += kWindow)
            place_window(adj, rows, start, std::min(start + kWindow, rows.size()), placed, done);
    } catch (...) {
        // Newest first: each entry a row created is then the last of its run.
        for (std::size_t i = 2 * done; i-- > 0;) adj.undo(placed[i]);
        throw;
    }
    // Positions hold until an entry is removed, whatever moved meanwhile.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i + kAhead < rows.size()) {
            adj.entry_at(placed[2 * (i + kAhead)]).prefetch_update();
            adj.entry_at(placed[2 * (i + kAhead) + 1]).prefetch_update();
        }
        reinforce(adj.entry_at(placed[2 * i]), rows[i].values);
        reinforce(adj.entry_at(placed[2 * i + 1]), rows[i].values);
    }
}

}  // namespace cortexa
