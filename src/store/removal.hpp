// Forgetting on request: an association, a concept, or a whole project.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/adjacency_store.hpp"

namespace cortexa {

// The directed entries one removal takes away, found before anything
// changes: finding them may allocate and so fail, taking them away cannot,
// so a failed removal changes nothing.
struct RemovalPlan {
    struct Entry {
        NameId from;
        NameId to;
    };
    std::vector<Entry> entries;
    // The concept being forgotten: its key goes even when it held no entries.
    NameId forgotten_key = kNoName;

    std::uint64_t entry_count() const noexcept { return entries.size(); }
};

// a -> b and b -> a, where they exist. O(degree of a and b).
RemovalPlan plan_association_removal(const AdjacencyStore& adj, std::string_view a,
                                     std::string_view b);

// The concept's own entries and every entry that points to it. Its own
// entries' reverses are found by a lookup each; only when the name's
// reference count shows further entries naming it (entries without their
// reverse) is the store scanned for them.
RemovalPlan plan_concept_removal(const AdjacencyStore& adj, std::string_view name);

// Every entry whose project is `project` byte for byte: one scan of the
// store's project ids.
RemovalPlan plan_project_removal(const AdjacencyStore& adj, std::string_view project);

// Takes away what `plan` lists, then every key that this left without
// entries (as decay does), and the forgotten concept's key. The store must
// not have changed since the plan was made.
void apply_removal(AdjacencyStore& adj, const RemovalPlan& plan) noexcept;

}  // namespace cortexa
