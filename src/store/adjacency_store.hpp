#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "store/memory_edge.hpp"
#include "store/name_table.hpp"

namespace cortexa {

// The neighbour map of one concept: two parallel arrays, so that a walk over
// the neighbours is a linear scan and a small map is found by scanning ids.
// Large maps also get a hash index from neighbour id to position.
struct Node {
    using Index = boost::unordered_flat_map<NameId, std::uint32_t>;

    std::vector<NameId> targets;  // targets[i] is the neighbour of edges[i]
    std::vector<MemoryEdge> edges;
    std::unique_ptr<Index> index;  // only while size() > kIndexThreshold
    bool is_key = false;

    std::size_t size() const noexcept { return targets.size(); }
    bool empty() const noexcept { return targets.empty(); }
};

// Past this many neighbours a scan costs more than a hash probe.
inline constexpr std::size_t kIndexThreshold = 16;

// Where a directed entry lives: its concept and its position there.
struct Placement {
    NameId from = kNoName;
    std::uint32_t position = 0;
    bool created_entry = false;
    bool created_key = false;
};

// The adjacency store of one graph: concept -> neighbour -> MemoryEdge.
//
// Invariants:
//  - a name's reference count is 1 if it is a key, plus 1 per entry that has
//    it as neighbour, plus 1 per entry that has it as project;
//  - nodes_.size() >= names_.id_bound(), and nodes_[id].is_key marks the keys;
//  - a node that is not a key holds no entries;
//  - node.index, when present, maps every target of the node to its position.
class AdjacencyStore {
public:
    AdjacencyStore();
    explicit AdjacencyStore(HashKey key);
    AdjacencyStore(const AdjacencyStore&) = delete;
    AdjacencyStore& operator=(const AdjacencyStore&) = delete;

    std::size_t node_count() const noexcept { return key_count_; }
    std::size_t entry_count() const noexcept { return entry_count_; }

    NameId find_name(std::string_view text) const noexcept { return names_.find(text); }
    std::string_view name(NameId id) const noexcept { return names_.text(id); }

    // The node of a key, or nullptr when `id` is not a key.
    const Node* node(NameId id) const noexcept;
    Node* node(NameId id) noexcept;

    // Position of `to` in `node`, or npos.
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;
    static std::uint32_t position_of(const Node& node, NameId to) noexcept;

    // The directed entry from -> to, or nullptr when absent.
    MemoryEdge* find_entry(std::string_view from, std::string_view to) noexcept;
    const MemoryEdge* find_entry(std::string_view from, std::string_view to) const noexcept;

    MemoryEdge& entry_at(const Placement& at) noexcept { return nodes_[at.from].edges[at.position]; }

    // Finds from -> to; when absent, inserts `fresh` under it with its
    // project_id set to `project` (creating the key `from` if needed).
    // Strong guarantee: on an exception nothing has changed.
    Placement find_or_insert(std::string_view from, std::string_view to, std::string_view project,
                             const MemoryEdge& fresh);

    // Takes back what find_or_insert created (nothing, if it found the entry).
    void undo(const Placement& at) noexcept;

    // Removes the entry at `position` of key `from`. The last entry of the
    // node moves into its place, so a walk that removes must revisit it.
    void remove_entry(NameId from, std::uint32_t position) noexcept;

    // Removes the key `id`, which must have no entries.
    void remove_key(NameId id) noexcept;

    // Calls visit(id, node) for every key, in the store's order.
    template <class Visit>
    void for_each_key(Visit&& visit) const {
        for (std::size_t id = 0; id < nodes_.size(); ++id)
            if (nodes_[id].is_key) visit(static_cast<NameId>(id), nodes_[id]);
    }

private:
    void ensure_node_slots();
    static void reserve_one_more(Node& node);

    NameTable names_;
    std::vector<Node> nodes_;
    std::size_t key_count_ = 0;
    std::size_t entry_count_ = 0;
};

}  // namespace cortexa
