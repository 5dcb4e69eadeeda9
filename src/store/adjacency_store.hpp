#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/memory_edge.hpp"
#include "store/name_table.hpp"
#include "store/neighbour_map.hpp"

namespace cortexa {

// A name's slot in the store: its neighbour map while it is a key of adj.
struct Node {
    NeighbourMap neighbours;
    bool is_key = false;
};

// Where a directed entry lives: its concept and its position there.
struct Placement {
    NameId from = kNoName;
    std::uint32_t position = 0;
    bool created_entry = false;
    bool created_key = false;
};

// The adjacency store of one graph: concept -> neighbour -> entry.
//
// Invariants:
//  - a name's reference count is 1 if it is a key, plus 1 per entry that has
//    it as neighbour, plus 1 per entry that has it as project;
//  - nodes_.size() >= names_.id_bound(), and nodes_[id].is_key marks the keys;
//  - a node that is not a key holds no entries and no memory;
//  - key_count_ and entry_count_ are the numbers of keys and entries.
class AdjacencyStore {
public:
    AdjacencyStore();
    explicit AdjacencyStore(HashKey key);
    AdjacencyStore(const AdjacencyStore&) = delete;
    AdjacencyStore& operator=(const AdjacencyStore&) = delete;

    std::size_t node_count() const noexcept { return key_count_; }
    std::size_t entry_count() const noexcept { return entry_count_; }

    HashedName hash_name(std::string_view text) const noexcept { return names_.hashed(text); }
    NameId find_name(const HashedName& name) const noexcept { return names_.find(name); }
    NameId find_name(std::string_view text) const noexcept { return names_.find(text); }
    std::string_view name(NameId id) const noexcept { return names_.text(id); }
    // One past the largest name id: the size of a side table indexed by id.
    std::size_t id_bound() const noexcept { return names_.id_bound(); }

    // Where the slot of name `id` lives, for prefetch hints; reads nothing.
    const void* node_address(NameId id) const noexcept { return nodes_.data() + id; }

    // The neighbour map of a key, or nullptr when `id` is not a key.
    const NeighbourMap* neighbours(NameId id) const noexcept;
    NeighbourMap* neighbours(NameId id) noexcept;

    // The directed entry from -> to; empty when absent.
    EdgeRef find_entry(NameId from, NameId to) noexcept;
    EdgeRef find_entry(std::string_view from, std::string_view to) noexcept;
    ConstEdgeRef find_entry(std::string_view from, std::string_view to) const noexcept;

    EdgeRef entry_at(const Placement& at) noexcept {
        return nodes_[at.from].neighbours.at(at.position);
    }

    // Finds from -> to; when absent, inserts `fresh` under it with its
    // project_id set to `project` (creating the key `from` if needed); the
    // project_id of `fresh` itself is ignored. Strong guarantee: on an
    // exception nothing has changed.
    Placement find_or_insert(const HashedName& from, const HashedName& to,
                             const HashedName& project, const MemoryEdge& fresh);
    Placement find_or_insert(std::string_view from, std::string_view to, std::string_view project,
                             const MemoryEdge& fresh) {
        return find_or_insert(hash_name(from), hash_name(to), hash_name(project), fresh);
    }

    // Takes back what find_or_insert created (nothing, if it found the entry).
    void undo(const Placement& at) noexcept;

    // Removes the entry at `position` of key `from`. The last entry of the
    // map moves into its place, so a walk that removes must revisit it.
    void remove_entry(NameId from, std::uint32_t position) noexcept;

    // Starts loading what remove_entry will touch of the names that the entry
    // at `position` of key `from` refers to. Only a hint.
    [[gnu::always_inline]] void prefetch_removal(NameId from,
                                                 std::uint32_t position) const noexcept {
        names_.prefetch_refs(nodes_[from].neighbours.hot()[position].target);
    }

    // Removes the key `id`, which must have no entries.
    void remove_key(NameId id) noexcept;

    // Bulk building, for a store read in whole from a document. Each of these
    // gives the strong guarantee: on an exception nothing has changed.

    // Makes `name` a key with an empty neighbour map and returns its id; when
    // it is a key already, changes nothing and returns kNoName.
    NameId insert_key(const HashedName& name);

    // Makes room in the neighbour map of key `key` for `count` entries in all,
    // so that appending up to that many allocates nothing more.
    void reserve_entries(NameId key, std::uint32_t count);

    // Appends key -> to with the fields of `values` and project `project` (the
    // project_id of `values` is ignored). When `to` is a neighbour of `key`
    // already, changes nothing and returns false.
    bool append_entry(NameId key, const HashedName& to, const HashedName& project,
                      const MemoryEdge& values);
    // The same with a project that is a name of the store already (one that
    // some key or entry holds), as find_name gives it: no lookup needed.
    bool append_entry(NameId key, const HashedName& to, NameId project, const MemoryEdge& values);

    // Calls visit(id, neighbours) for every key, in the store's order.
    template <class Visit>
    void for_each_key(Visit&& visit) const {
        for (std::size_t id = 0; id < nodes_.size(); ++id)
            if (nodes_[id].is_key) visit(static_cast<NameId>(id), nodes_[id].neighbours);
    }

    // The same for a walk that reads every map: the hot parts of the keys
    // a few places ahead are requested while the current one is visited.
    template <class Visit>
    void for_each_key_prefetched(Visit&& visit) const {
        const std::size_t count = nodes_.size();
        for (std::size_t id = 0; id < count; ++id) {
            if (id + kPrefetchDistance < count)
                nodes_[id + kPrefetchDistance].neighbours.prefetch_hot();
            if (nodes_[id].is_key) visit(static_cast<NameId>(id), nodes_[id].neighbours);
        }
    }

    // The same with change in place: the visitor may remove entries of the
    // keys it has been given (remove_entry) and then those keys themselves
    // (remove_key), but must not insert. Every map lives in a heap block of its own, so a
    // walk that waited for each in turn would spend most of its time on
    // memory latency: the hot parts of the keys a few places ahead are
    // requested while the current one is visited.
    template <class Visit>
    void for_each_key_mutable(Visit&& visit) {
        const std::size_t count = nodes_.size();
        for (std::size_t id = 0; id < count; ++id) {
            if (id + kPrefetchDistance < count)
                nodes_[id + kPrefetchDistance].neighbours.prefetch_hot();
            if (nodes_[id].is_key) visit(static_cast<NameId>(id), nodes_[id].neighbours);
        }
    }

    // Heap bytes held by the store, name texts excluded (for memory reports).
    std::size_t overhead_bytes() const noexcept;

private:
    // How many keys ahead a walk asks for the hot parts to be loaded.
    static constexpr std::size_t kPrefetchDistance = 16;

    NameTable names_;
    std::vector<Node> nodes_;
    std::size_t key_count_ = 0;
    std::size_t entry_count_ = 0;
};

}  // namespace cortexa
