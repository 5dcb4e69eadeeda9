// Appending one concept's edges to the store in batches, their names looked up together.
#include "persistence/edge_batch.hpp"

namespace cortexa {

// The neighbour names of a batch are all looked up before any is interned:
// the lookups do not depend on one another, so their memory loads overlap
// instead of waiting in turn, and the appends then find the names in cache.
bool EdgeBatch::append(NameId key) {
    hashed_.clear();
    looked_up_.clear();
    for (const PendingEdge& edge : pending_) hashed_.push_back(adj_.hash_name(edge.neighbour));
    for (const HashedName& name : hashed_) looked_up_.push_back(adj_.find_name(name));
    // A map that fits one batch (most do) gets exactly its room; a larger
    // one grows geometrically from its first batch on.
    if (adj_.neighbours(key).empty())
        adj_.reserve_entries(key, static_cast<std::uint32_t>(pending_.size()));
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const PendingEdge& edge = pending_[i];
        bool appended = false;
        if (const NameId known = known_project(edge.project); known != kNoName) {
            appended = adj_.append_entry(key, hashed_[i], known, edge.values);
        } else {
            const HashedName project = adj_.hash_name(edge.project);
            appended = adj_.append_entry(key, hashed_[i], project, edge.values);
            if (appended && projects_.size() < kKnownProjects)
                projects_.push_back({std::string(edge.project), adj_.find_name(project)});
        }
        if (!appended) return false;
    }
    pending_.clear();
    copies_.clear();
    return true;
}

}  // namespace cortexa
