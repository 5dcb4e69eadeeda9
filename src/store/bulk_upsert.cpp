// add_associations: rows placed by the store a window at a time, strengthened, and taken back
// on failure.
#include "store/bulk_upsert.hpp"

#include <algorithm>
#include <array>

namespace cortexa {

void AssociationBatch::reserve(std::size_t rows) { undo_.reserve(undo_.size() + 2 * rows); }

void AssociationBatch::add(std::span<const AssociationRow> rows) {
    // Room for every record first, growing geometrically: nothing below
    // allocates but the store, whose failures are taken back.
    const std::size_t needed = undo_.size() + 2 * rows.size();
    if (needed > undo_.capacity()) undo_.reserve(std::max(needed, 2 * undo_.capacity()));
    const std::size_t kept = undo_.size();
    try {
        for (std::size_t start = 0; start < rows.size(); start += AdjacencyStore::kPairWindow)
            add_window(
                rows.subspan(start, std::min(AdjacencyStore::kPairWindow, rows.size() - start)));
    } catch (...) {
        take_back_to(kept);
        throw;
    }
}

void AssociationBatch::add_window(std::span<const AssociationRow> rows) {
    std::array<MemoryEdge, AdjacencyStore::kPairWindow> fresh;
    std::array<AdjacencyStore::PairRequest, AdjacencyStore::kPairWindow> pairs;
    std::array<AdjacencyStore::PlacementPair, AdjacencyStore::kPairWindow> placed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        fresh[i] = fresh_edge(rows[i].values);
        pairs[i] = {rows[i].a, rows[i].b, rows[i].values.project, &fresh[i]};
    }
    adj_.find_or_insert_pairs({pairs.data(), rows.size()}, {placed.data(), rows.size()});
    // Placing a row does not depend on how an earlier one was strengthened,
    // so the rows are strengthened, in order, once all are placed. Both
    // records come before either change: for a == b they are one entry,
    // strengthened twice.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        record(placed[i].forward);
        record(placed[i].backward);
        reinforce(adj_.entry_at(placed[i].forward), rows[i].values);
        reinforce(adj_.entry_at(placed[i].backward), rows[i].values);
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
            adj_.remove_entry(before.at.from, before.at.position);
            if (before.at.created_key) adj_.remove_key(before.at.from);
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
