// The adjacency store: every concept's entries by name id, in columns of one arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "store/entry_arena.hpp"
#include "store/entry_run.hpp"
#include "store/memory_edge.hpp"
#include "store/name_table.hpp"
#include "store/page_memory.hpp"
#include "store/position_index.hpp"

namespace cortexa {

// Where a directed entry lives: its concept and its position there.
struct Placement {
    NameId from = kNoName;
    std::uint32_t position = 0;
    bool created_entry = false;
    bool created_key = false;
};

// The adjacency store of one graph: concept -> neighbour -> entry.
//
// Every concept's entries lie in one run of consecutive slots of a shared
// arena (store/entry_arena.hpp), one column per field. Within a run, entries
// keep the order they were appended in, except that a removal moves the last
// entry into the gap; moving a run or compacting the arena keeps that order.
//
// Invariants:
//  - a name's reference count is 1 if it is a key, plus 1 per entry that has
//    it as neighbour, plus 1 per entry that has it as project;
//  - nodes_.size() >= names_.id_bound(), and nodes_[id].begin != kNotKey
//    marks the keys;
//  - a node that is not a key holds no block and no entries;
//  - a key's block holds its run: size <= capacity, and slots past size
//    are marked as holding no entry;
//  - a run longer than kIndexThreshold has a position index that finds each
//    of its entries, and its node says so; a run of at most half that has
//    none;
//  - key_count_ and entry_count_ are the numbers of keys and entries.
class AdjacencyStore {
public:
    static constexpr std::uint32_t npos = kNotFound;
    // Runs up to this long are searched by comparing their targets, 16 at a
    // time; longer ones keep a position index.
    static constexpr std::uint32_t kIndexThreshold = 32;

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

    // Where the record of name `id` (which says where its text is) lives,
    // for prefetch hints; reads nothing.
    const void* name_record_address(NameId id) const noexcept { return names_.record_address(id); }

    // Where the slot of name `id` lives, for prefetch hints; reads nothing.
    const void* node_address(NameId id) const noexcept { return nodes_.data() + id; }

    // A hint for a call that looks up several entries at once: it starts
    // loading the node of `id` (any id, kNoName too) before waiting on any,
    // so their memory latencies overlap. Changes and promises nothing.
    // (Always inlined: GCC drops calls to a function that does nothing but
    // prefetch.)
    [[gnu::always_inline]] void prefetch_node(NameId id) const noexcept {
        if (id < nodes_.size()) __builtin_prefetch(nodes_.data() + id);
    }

    bool is_key(NameId id) const noexcept { return id < nodes_.size() && nodes_[id].is_key(); }

    // The entries of concept `id`; empty when it is not a key (or kNoName).
    EntryRun neighbours(NameId id) const noexcept {
        if (!is_key(id)) return {&arena_.columns(), 0, 0, nullptr};
        return run_of(nodes_[id]);
    }

    // The directed entry from -> to; empty when absent.
    EdgeRef find_entry(NameId from, NameId to) noexcept;
    EdgeRef find_entry(std::string_view from, std::string_view to) noexcept;
    ConstEdgeRef find_entry(std::string_view from, std::string_view to) const noexcept;

    EdgeRef entry_at(NameId from, std::uint32_t position) noexcept {
        return {&arena_.columns(), nodes_[from].begin + position};
    }
    EdgeRef entry_at(const Placement& at) noexcept { return entry_at(at.from, at.position); }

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

    // Both directions of an association, a -> b and b -> a: each found, or
    // else inserted from `fresh` under `project` (which is looked up only
    // when an entry is new). Strong guarantee: on an exception nothing has
    // changed. The placements hold until an entry is removed; for a == b
    // both name the one entry.
    struct PlacementPair {
        Placement forward;
        Placement backward;
    };
    PlacementPair find_or_insert_both(std::string_view a, std::string_view b,
                                      std::string_view project, const MemoryEdge& fresh);

    // One association to place, as find_or_insert_both takes it; `fresh`
    // outlives the call.
    struct PairRequest {
        std::string_view a;
        std::string_view b;
        std::string_view project;
        const MemoryEdge* fresh;
    };
    // Pairs whose lookups find_or_insert_pairs runs side by side.
    static constexpr std::size_t kPairWindow = 8;
    // Places every pair, in order, into `placed` (as long as `pairs`), each
    // exactly as find_or_insert_both would one call after another. The
    // lookups of up to kPairWindow pairs start together, so that their memory
    // latencies overlap, which one call per pair cannot do. Strong guarantee
    // for the whole span: on an exception nothing has changed.
    void find_or_insert_pairs(std::span<const PairRequest> pairs, std::span<PlacementPair> placed);

    // Removes the entry at `position` of key `from`. The last entry of the
    // run moves into its place, so a walk that removes must revisit it.
    void remove_entry(NameId from, std::uint32_t position) noexcept;

    // Removes the key `id`, which must have no entries.
    void remove_key(NameId id) noexcept;

    // Compacts after removals took many entries away: the room they left in
    // their runs would otherwise stay resident.
    void compact_after_removals() noexcept {
        if (slot_extent() > 2 * entry_count() + 4096) compact();
    }

    // Bulk building, for a store read in whole from a document. Each of these
    // gives the strong guarantee: on an exception nothing has changed.

    // Makes `name` a key with no entries and returns its id; when it is a key
    // already, changes nothing and returns kNoName.
    NameId insert_key(const HashedName& name);

    // Makes room in the run of key `key` for `count` entries in all, so that
    // appending up to that many allocates nothing more.
    void reserve_entries(NameId key, std::uint32_t count);

    // Appends key -> to with the fields of `values` and project `project` (the
    // project_id of `values` is ignored). When `to` is a neighbour of `key`
    // already, changes nothing and returns false.
    bool append_entry(NameId key, const HashedName& to, const HashedName& project,
                      const MemoryEdge& values);
    // The same with a project that is a name of the store already (one that
    // some key or entry holds), as find_name gives it: no lookup needed.
    bool append_entry(NameId key, const HashedName& to, NameId project, const MemoryEdge& values);

    // Closes the holes: slides every run down, in the order they lie in, into
    // a block of exactly its size. Entries, positions and the order within
    // each run stay. Only an optimisation: when the little room it needs
    // cannot be had, nothing changes.
    void compact() noexcept { close_holes(false); }

    // Ends a bulk build: compacts when the room left in runs that grew past
    // their reservation is worth closing.
    void finish_bulk_build() noexcept;

    // Calls visit(id, entries) for every key, in the store's order.
    template <class Visit>
    void for_each_key(Visit&& visit) const {
        for (std::size_t id = 0; id < nodes_.size(); ++id)
            if (nodes_[id].is_key()) visit(static_cast<NameId>(id), run_of(nodes_[id]));
    }

    // The arena's columns and the slots handed out, for a pass over every
    // slot (slots that hold no entry are marked as landmarks).
    const EntryColumns& columns() const noexcept { return arena_.columns(); }
    std::uint32_t slot_extent() const noexcept { return arena_.extent(); }
    // Calls visit(id, begin, size) for every key, in the store's order, with
    // its run's first slot; the visitor may remove entries of the key it has
    // been given (remove_entry) and then the key itself (remove_key).
    template <class Visit>
    void for_each_run(Visit&& visit) {
        for (std::size_t id = 0; id < nodes_.size(); ++id) {
            const Node& node = nodes_[id];
            if (node.is_key()) visit(static_cast<NameId>(id), node.begin, node.size);
        }
    }
    // The same, read only.
    template <class Visit>
    void for_each_run(Visit&& visit) const {
        for (std::size_t id = 0; id < nodes_.size(); ++id) {
            const Node& node = nodes_[id];
            if (node.is_key()) visit(static_cast<NameId>(id), node.begin, node.size);
        }
    }
    // Keys whose run is empty.
    std::size_t empty_key_count() const noexcept { return empty_keys_; }
    // How many roles name `id` has: key, neighbour of an entry, project of an
    // entry (one reference each; see the invariants above).
    std::uint32_t name_references(NameId id) const noexcept { return names_.refs(id); }

    // Heap bytes held by the store, name texts excluded (for memory reports).
    std::size_t overhead_bytes() const noexcept;
    // Slots in blocks that hold no run, and slots of the arena in all.
    std::uint64_t hole_slots() const noexcept { return arena_.free_slots(); }

    // Checks every invariant above (for tests); false when one fails.
    bool consistent() const;

private:
    // The begin of a name that is no key: no run begins there (the arena
    // hands out fewer slots).
    static constexpr std::uint32_t kNotKey = 0xFFFFFFFFu;
    // The top bit of a node's block word: its run has a position index.
    static constexpr std::uint32_t kIndexed = 0x80000000u;
    // The most entries one run may hold, so that its capacity leaves that bit.
    static constexpr std::uint32_t kMaxRun = kIndexed - 1;

    // A name and what looking it up gave: its id, or kNoName.
    struct FoundName {
        HashedName name;
        NameId id = kNoName;
    };
    // A pair's names and ids as its lookups found them, and its two entries'
    // positions (npos where missing).
    struct PairLookup {
        FoundName a;
        FoundName b;
        std::uint32_t forward;
        std::uint32_t backward;
    };

    // A name's slot, 12 bytes: where its run lies, its block's capacity and
    // whether its run has a position index (kept aside, in indexes_, for the
    // few long runs). Every name has one, so every byte counts: at two
    // entries a concept a node is a sixth of the store.
    struct Node {
        std::uint32_t begin = kNotKey;
        std::uint32_t size = 0;
        std::uint32_t block = 0;  // the capacity, and kIndexed

        bool is_key() const noexcept { return begin != kNotKey; }
        bool indexed() const noexcept { return (block & kIndexed) != 0; }
        std::uint32_t capacity() const noexcept { return block & ~kIndexed; }
        void set_capacity(std::uint32_t capacity) noexcept {
            block = (block & kIndexed) | capacity;
        }
    };
    static_assert(sizeof(Node) == 12);

    NameId id_of(const Node& node) const noexcept {
        return static_cast<NameId>(&node - nodes_.data());
    }
    const PositionIndex& index_of(NameId id) const noexcept { return indexes_.find(id)->second; }
    PositionIndex& index_of(NameId id) noexcept { return indexes_.find(id)->second; }
    EntryRun run_of(const Node& node) const noexcept {
        return {&arena_.columns(), node.begin, node.size,
                node.indexed() ? &index_of(id_of(node)) : nullptr};
    }
    std::uint32_t find_in(const Node& node, NameId target) const noexcept {
        return run_of(node).find(target);
    }
    // Makes room in `id`'s run for `count` entries, moving it if it must.
    // `exact` asks for exactly that room rather than a growth class.
    void reserve_run(NameId id, std::uint32_t count, bool exact);
    void reserve_index(Node& node, std::uint32_t count);
    std::uint32_t append(Node& node, NameId target, NameId project,
                         const MemoryEdge& values) noexcept;
    void drop_index(Node& node) noexcept;
    void make_key(Node& node) noexcept;
    // One more reference to a name, interning it if its id is not known.
    NameId acquire(const FoundName& name);

    // find_or_insert for a caller that has looked names up already, so that
    // none is looked up twice. `from.id` must be what find_name gives, and so
    // must `to.id` when `from` is a key; `project.id` may be kNoName even for
    // a name the store holds, which is then looked up.
    Placement find_or_insert(const FoundName& from, const FoundName& to, const FoundName& project,
                             const MemoryEdge& fresh);
    // Takes back what find_or_insert created (nothing, if it found the entry).
    void undo(const Placement& at) noexcept;
    // find_or_insert_both once both names have been looked up.
    PlacementPair insert_both(const FoundName& a, const FoundName& b, const HashedName& project,
                              const MemoryEdge& fresh);
    // Looks up both directions of each pair into `found`.
    void look_up_pairs(std::span<const PairRequest> pairs, PairLookup* found) const noexcept;
    // Places up to Capacity pairs into `out`, counting each in `placed`: a
    // failure leaves the pairs counted for the caller to take back. Compiled
    // apart for one pair, so that find_or_insert_both pays for no window.
    template <std::size_t Capacity>
    void place_window(std::span<const PairRequest> pairs, PlacementPair* out, std::size_t& placed);

    // Hints for the lookups of several entries at once. (Always inlined, as
    // prefetch_node is.)

    // What a search of `from`'s run for `target` reads first: its first
    // targets, or its index's slot for `target`. Reads the node.
    [[gnu::always_inline]] void prefetch_search(NameId from, NameId target) const noexcept {
        if (!is_key(from)) return;
        const Node& node = nodes_[from];
        if (node.indexed()) {
            index_of(from).prefetch(target);
        } else if (node.size != 0) {
            // Up to 32 targets: the line of the first and the line of the last.
            const NameId* targets = arena_.columns().target + node.begin;
            __builtin_prefetch(targets);
            __builtin_prefetch(targets + node.size - 1);
        }
    }
    // What appending to `id`'s run touches: the slot the entry goes to, or,
    // when its block is full, the run's slots, the slot just past its block
    // (free room to grow into?) and the block it would move to. Reads the
    // node.
    [[gnu::always_inline]] void prefetch_growth(NameId id) const noexcept {
        if (!is_key(id)) return;
        const Node& node = nodes_[id];
        if (node.size < node.capacity()) {
            arena_.prefetch_slot(node.begin + node.size);
            return;
        }
        if (node.size == 0) return;
        arena_.prefetch_slot(node.begin);
        arena_.prefetch_mark(node.begin + node.capacity());
        arena_.prefetch_allocation(node.size + 1);
    }

    // Compacts, keeping the runs' growth room, when the free blocks pass an
    // twelfth of the arena: free blocks cost resident memory until then.
    void compact_if_sparse() noexcept;
    // compact(), except that with `keep_room` a run whose block has room
    // past it keeps up to its growth class's worth of that room.
    void close_holes(bool keep_room) noexcept;

    NameTable names_;
    PageArray<Node> nodes_;
    EntryArena arena_;
    // The position indexes of the runs whose node is marked kIndexed.
    boost::unordered_flat_map<NameId, PositionIndex> indexes_;
    std::size_t key_count_ = 0;
    std::size_t entry_count_ = 0;
    std::size_t empty_keys_ = 0;
};

}  // namespace cortexa
