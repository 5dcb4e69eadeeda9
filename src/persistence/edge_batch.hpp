// The edges of one concept as a reader meets them, appended to the store in batches.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "store/adjacency_store.hpp"
#include "store/memory_edge.hpp"

namespace cortexa {

// The edges of one concept as a reader meets them, appended to the store in
// batches. Every reader builds through it, so that a document makes the same
// store whichever of them reads it.
class EdgeBatch {
public:
    explicit EdgeBatch(AdjacencyStore& adj) : adj_(adj) {}

    // Adds an edge of key `key` (the same concept until append() is called).
    // The views must stay valid until then: views of the text, or copy()'s.
    // False when a full batch met a repeated neighbour (see append()).
    bool add(NameId key, std::string_view neighbour, std::string_view project,
             const MemoryEdge& values) {
        pending_.push_back({neighbour, project, values});
        return pending_.size() < kBatch || append(key);
    }

    // Appends the pending edges of `key`; called when its map closes.
    // False when a neighbour repeats: the store then holds the edges up to
    // it, and the reader must give up (a repeated name needs last-wins).
    bool append(NameId key);

    // A copy of `text` that stays valid until the pending edges are appended.
    std::string_view copy(std::string_view text) { return copies_.emplace_back(text); }

private:
    NameId known_project(std::string_view text) const noexcept {
        for (const KnownProject& project : projects_)
            if (same_text(project.text, text)) return project.id;
        return kNoName;
    }

    // Project names are short: a loop is cheaper than a call to memcmp.
    static bool same_text(std::string_view a, std::string_view b) noexcept {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    struct PendingEdge {
        std::string_view neighbour;
        std::string_view project;
        MemoryEdge values;
    };
    static constexpr std::size_t kBatch = 64;

    AdjacencyStore& adj_;
    std::vector<PendingEdge> pending_;
    // A deque, so that views of the copies stay valid as it grows.
    std::deque<std::string> copies_;
    std::vector<HashedName> hashed_;
    std::vector<NameId> looked_up_;
    // Most edges share a few projects: their ids are kept, so that an edge
    // of a known project needs no lookup of its name.
    struct KnownProject {
        std::string text;
        NameId id;
    };
    static constexpr std::size_t kKnownProjects = 16;
    std::vector<KnownProject> projects_;
};

}  // namespace cortexa
