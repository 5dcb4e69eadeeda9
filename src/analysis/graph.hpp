// The graph a LeanMemoryGraph owns: its store and spreading activation's working memory.
#pragma once

#include <memory>
#include <utility>

#include "analysis/walk_memory.hpp"
#include "store/adjacency_store.hpp"

namespace cortexa {

// One graph as a LeanMemoryGraph holds it: the store, and the working memory
// that spreading activation keeps between calls. The store holds the graph
// alone and knows nothing of the walks; each operation is handed the part it
// needs. It lives beside the walks rather than in store/ because it joins the
// two, and store/ includes nothing of analysis/.
//
// The store is held by pointer: it cannot move (its name table's functors
// point back at it), and a load builds it before there is a Graph.
class Graph {
public:
    explicit Graph(std::unique_ptr<AdjacencyStore> store) noexcept : store_(std::move(store)) {}
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    AdjacencyStore& store() noexcept { return *store_; }
    const AdjacencyStore& store() const noexcept { return *store_; }
    WalkMemory& walk_memory() noexcept { return walk_memory_; }

private:
    std::unique_ptr<AdjacencyStore> store_;
    WalkMemory walk_memory_;
};

}  // namespace cortexa
