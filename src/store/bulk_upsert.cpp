// add_associations: every row placed in windows of overlapping lookups, then strengthened.
#include "store/bulk_upsert.hpp"

#include <algorithm>
#include <array>

namespace cortexa {
namespace {

// Rows whose lookups run side by side.
constexpr std::size_t kWindow = 8;

struct LookedUp {
    HashedName a;
    HashedName b;
    NameId a_id;
    NameId b_id;
    std::uint32_t forward;
    std::uint32_t backward;
};

}  // namespace

void AssociationBatch::reserve(std::size_t rows) { undo_.reserve(undo_.size() + 2 * rows); }

void AssociationBatch::add(std::span<const AssociationRow> rows) {
    // Room for every record first, growing geometrically: nothing below
    // allocates but the store, whose failures are taken back.
    const std::size_t needed = undo_.size() + 2 * rows.size();
    if (needed > undo_.capacity()) undo_.reserve(std::max(needed, 2 * undo_.capacity()));
    const std::size_t kept = undo_.size();
    try {
        for (std::size_t start = 0; start < rows.size(); start += kWindow)
            add_window(rows.subspan(start, std::min(kWindow, rows.size() - start)));
    } catch (...) {
        take_back_to(kept);
        throw;
    }
}

void AssociationBatch::add_window(std::span<const AssociationRow> rows) {
    AdjacencyStore& adj = adj_;
    std::array<LookedUp, kWindow> looked;
    // Each stage starts loading for every row before any row waits on it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        LookedUp& row = looked[i];
        row.a = adj.hash_name(rows[i].a);
        row.b = rows[i].a == rows[i].b ? row.a : adj.hash_name(rows[i].b);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        LookedUp& row = looked[i];
        row.a_id = adj.find_name(row.a);
        row.b_id = rows[i].a == rows[i].b ? row.a_id : adj.find_name(row.b);
        adj.prefetch_node(row.a_id);
        adj.prefetch_node(row.b_id);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LookedUp& row = looked[i];
        adj.prefetch_search(row.a_id, row.b_id);
        adj.prefetch_search(row.b_id, row.a_id);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        LookedUp& row = looked[i];
        row.forward =
            row.b_id == kNoName ? AdjacencyStore::npos : adj.neighbours(row.a_id).find(row.b_id);
        row.backward =
            row.a_id == kNoName ? AdjacencyStore::npos : adj.neighbours(row.b_id).find(row.a_id);
        if (row.forward != AdjacencyStore::npos && row.backward != AdjacencyStore::npos) {
            adj.entry_at(row.a_id, row.forward).prefetch_update();
            adj.entry_at(row.b_id, row.backward).prefetch_update();
        }
    }
    // Then the rows in order. An entry found above is still there (nothing
    // is removed), and a name missing above may have been interned since by
    // an earlier row; ids found stay valid.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        LookedUp& row = looked[i];
        AssociationPlacement at;
        if (row.forward != AdjacencyStore::npos && row.backward != AdjacencyStore::npos) {
            at = {{row.a_id, row.forward, false, false}, {row.b_id, row.backward, false, false}};
        } else {
            if (row.a_id == kNoName) row.a_id = adj.find_name(row.a);
            if (row.b_id == kNoName) row.b_id = adj.find_name(row.b);
            at = place_association(adj, row.a, row.a_id, row.b, row.b_id, rows[i].values);
        }
        // Both records before either change: for a == b they are one entry,
        // strengthened twice.
        record(at.forward);
        record(at.backward);
        reinforce(adj.entry_at(at.forward), rows[i].values);
        reinforce(adj.entry_at(at.backward), rows[i].values);
    }
}

void AssociationBatch::record(const Placement& at) {
    const EdgeRef entry = adj_.entry_at(at);
    undo_.push_back({at, entry.weight(), entry.decay_resistance(), entry.salience(),
                     entry.is_landmark()});  // room was made in add()
}

void AssociationBatch::take_back_to(std::size_t kept) noexcept {
    // Newest first: an entry a row created is then the last of its run, and
    // an entry a row found gets back the fields it had before that row.
    while (undo_.size() > kept) {
        const Before& before = undo_.back();
        if (before.at.created_entry) {
            adj_.undo(before.at);
        } else {
            const EdgeRef entry = adj_.entry_at(before.at);
            entry.weight() = before.weight;
            entry.decay_resistance() = before.decay_resistance;
            entry.salience() = before.salience;
            entry.set_landmark(before.is_landmark);
        }
        undo_.pop_back();
    }
}

void AssociationBatch::rollback() noexcept { take_back_to(0); }

}  // namespace cortexa
