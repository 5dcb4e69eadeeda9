// The adjacency store: insertion, lookup, removal and compaction of entries.
#include "store/adjacency_store.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <new>
#include <utility>
#include <vector>

#include "store/hash_seed.hpp"

namespace cortexa {
namespace {

// Holds one reference to a name and gives it back unless kept: a failed
// insertion then leaves the name table exactly as it found it.
class ScopedName {
public:
    ScopedName(NameTable& names, NameId id) noexcept : names_(names), id_(id) {}
    ScopedName(const ScopedName&) = delete;
    ScopedName& operator=(const ScopedName&) = delete;
    ~ScopedName() {
        if (!kept_) names_.release(id_);
    }
    NameId id() const noexcept { return id_; }
    void keep() noexcept { kept_ = true; }

private:
    NameTable& names_;
    NameId id_;
    bool kept_ = false;
};

// Below this many slots the arena is not worth compacting.
constexpr std::uint32_t kCompactionFloor = 4096;

}  // namespace

AdjacencyStore::AdjacencyStore() : AdjacencyStore(next_hash_key()) {}

AdjacencyStore::AdjacencyStore(HashKey key) : names_(key) {}

ConstEdgeRef AdjacencyStore::find_entry(std::string_view from, std::string_view to) const noexcept {
    const NameId from_id = names_.find(from);
    if (!is_key(from_id)) return {};
    const NameId to_id = names_.find(to);
    if (to_id == kNoName) return {};
    const Node& node = nodes_[from_id];
    const std::uint32_t position = find_in(node, to_id);
    if (position == npos) return {};
    return {&arena_.columns(), node.begin + position};
}

EdgeRef AdjacencyStore::find_entry(NameId from, NameId to) noexcept {
    if (!is_key(from) || to == kNoName) return {};
    const Node& node = nodes_[from];
    const std::uint32_t position = find_in(node, to);
    return position == npos ? EdgeRef{} : EdgeRef{&arena_.columns(), node.begin + position};
}

EdgeRef AdjacencyStore::find_entry(std::string_view from, std::string_view to) noexcept {
    return find_entry(names_.find(from), names_.find(to));
}

Placement AdjacencyStore::find_or_insert(const HashedName& from, const HashedName& to,
                                         const HashedName& project, const MemoryEdge& fresh) {
    const NameId from_id = names_.find(from);
    const NameId to_id = is_key(from_id) ? names_.find(to) : kNoName;
    return find_or_insert({from, from_id}, {to, to_id}, {project, kNoName}, fresh);
}

NameId AdjacencyStore::acquire(const FoundName& name) {
    if (name.id == kNoName) return names_.acquire(name.name);
    names_.retain(name.id);
    return name.id;
}

Placement AdjacencyStore::find_or_insert(const FoundName& from, const FoundName& to,
                                         const FoundName& project, const MemoryEdge& fresh) {
    if (is_key(from.id) && to.id != kNoName) {
        const std::uint32_t position = find_in(nodes_[from.id], to.id);
        if (position != npos) return {from.id, position, false, false};
    }

    // One reference per role the new entry gives a name: key, neighbour,
    // project. Everything that may throw comes before the first change.
    ScopedName from_ref(names_, acquire(from));
    ScopedName to_ref(names_, acquire(to));
    ScopedName project_ref(names_, acquire(project));
    if (nodes_.size() < names_.id_bound()) nodes_.grow(names_.id_bound());
    // Asked before the run gets a block, which makes its node a key's.
    const bool created_key = !nodes_[from_ref.id()].is_key();
    reserve_run(from_ref.id(), nodes_[from_ref.id()].size + 1, false);

    // Commit: nothing below allocates.
    Node& node = nodes_[from_ref.id()];
    if (created_key) {
        make_key(node);
        from_ref.keep();  // the key's own reference
    }
    const std::uint32_t position = append(node, to_ref.id(), project_ref.id(), fresh);
    to_ref.keep();
    project_ref.keep();
    return {from_ref.id(), position, true, created_key};
}

// Both are always inlined: the one-pair call then runs each stage once, with
// no loop and no window of lookups to set up.
[[gnu::always_inline]] inline void AdjacencyStore::look_up_pairs(std::span<const PairRequest> pairs,
                                                                 PairLookup* found) const noexcept {
    // Each name is hashed once, whatever path a pair takes. Each stage starts
    // loading for every pair, and both directions, before any waits on it.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const PairRequest& pair = pairs[i];
        found[i].a.name = hash_name(pair.a);
        found[i].b.name = pair.a == pair.b ? found[i].a.name : hash_name(pair.b);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        PairLookup& pair = found[i];
        pair.a.id = find_name(pair.a.name);
        pair.b.id = pairs[i].a == pairs[i].b ? pair.a.id : find_name(pair.b.name);
        prefetch_node(pair.a.id);
        prefetch_node(pair.b.id);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        prefetch_search(found[i].a.id, found[i].b.id);
        prefetch_search(found[i].b.id, found[i].a.id);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        PairLookup& pair = found[i];
        const NameId a_id = pair.a.id;
        const NameId b_id = pair.b.id;
        pair.forward = is_key(a_id) && b_id != kNoName ? find_in(nodes_[a_id], b_id) : npos;
        pair.backward = is_key(b_id) && a_id != kNoName ? find_in(nodes_[b_id], a_id) : npos;
        if (pair.forward != npos && pair.backward != npos) {
            EdgeRef{&arena_.columns(), nodes_[a_id].begin + pair.forward}.prefetch_update();
            EdgeRef{&arena_.columns(), nodes_[b_id].begin + pair.backward}.prefetch_update();
        } else {
            // A new entry moves its concept's run when the run's block is full.
            if (pair.forward == npos) prefetch_growth(a_id);
            if (pair.backward == npos) prefetch_growth(b_id);
        }
    }
}

template <std::size_t Capacity>
[[gnu::always_inline]] inline void AdjacencyStore::place_window(std::span<const PairRequest> pairs,
                                                                PlacementPair* out,
                                                                std::size_t& placed) {
    assert(pairs.size() <= Capacity);
    std::array<PairLookup, Capacity> found;
    look_up_pairs(pairs, found.data());
    // Then the pairs in order. An entry found above is still where it was
    // (nothing is removed); a name missing above may have been interned by
    // a pair before, so once one has created an entry, missing ids are
    // looked up again. The common case, an association seen before, needs
    // no project name.
    bool created = false;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        PairLookup& pair = found[i];
        if (pair.forward != npos && pair.backward != npos) {
            out[i] = {{pair.a.id, pair.forward, false, false},
                      {pair.b.id, pair.backward, false, false}};
        } else {
            if (created && pair.a.id == kNoName) pair.a.id = find_name(pair.a.name);
            if (created && pair.b.id == kNoName) pair.b.id = find_name(pair.b.name);
            out[i] = insert_both(pair.a, pair.b, hash_name(pairs[i].project), *pairs[i].fresh);
            created = created || out[i].forward.created_entry || out[i].backward.created_entry;
        }
        ++placed;
    }
}

AdjacencyStore::PlacementPair AdjacencyStore::find_or_insert_both(std::string_view a,
                                                                  std::string_view b,
                                                                  std::string_view project,
                                                                  const MemoryEdge& fresh) {
    const PairRequest pair{a, b, project, &fresh};
    PlacementPair placed;
    std::size_t count = 0;
    place_window<1>({&pair, 1}, &placed, count);  // one pair: insert_both's guarantee suffices
    return placed;
}

void AdjacencyStore::find_or_insert_pairs(std::span<const PairRequest> pairs,
                                          std::span<PlacementPair> placed) {
    assert(placed.size() >= pairs.size());
    std::size_t count = 0;
    try {
        for (std::size_t start = 0; start < pairs.size(); start += kPairWindow) {
            const std::size_t size = std::min(kPairWindow, pairs.size() - start);
            place_window<kPairWindow>(pairs.subspan(start, size), placed.data() + start, count);
        }
    } catch (...) {
        // Newest first: an entry a pair created is then the last of its run.
        while (count > 0) {
            --count;
            undo(placed[count].backward);
            undo(placed[count].forward);
        }
        throw;
    }
}

AdjacencyStore::PlacementPair AdjacencyStore::insert_both(const FoundName& a, const FoundName& b,
                                                          const HashedName& project,
                                                          const MemoryEdge& fresh) {
    const Placement forward = find_or_insert(a, b, {project, kNoName}, fresh);
    // Both names are interned now, and the project too if the entry is new:
    // the second direction looks none of them up.
    const EdgeRef made = entry_at(forward);
    const FoundName b_known{b.name, made.target()};
    const FoundName a_known{a.name, forward.from};
    const FoundName project_known{project, forward.created_entry ? made.project_id() : kNoName};
    try {
        return {forward, find_or_insert(b_known, a_known, project_known, fresh)};
    } catch (...) {
        undo(forward);
        throw;
    }
}

void AdjacencyStore::undo(const Placement& at) noexcept {
    if (at.created_entry) remove_entry(at.from, at.position);
    if (at.created_key) remove_key(at.from);
}

void AdjacencyStore::make_key(Node& node) noexcept {
    assert(node.size == 0);
    if (!node.is_key()) node.begin = 0;  // a run's block, if it has one, made it a key's
    ++key_count_;
    ++empty_keys_;
}

std::uint32_t AdjacencyStore::append(Node& node, NameId target, NameId project,
                                     const MemoryEdge& values) noexcept {
    assert(node.size < node.capacity());
    const std::uint32_t position = node.size++;
    arena_.write(node.begin + position, target, project, values);
    if (node.indexed())
        index_of(id_of(node)).insert(arena_.columns().target + node.begin, position);
    if (position == 0) --empty_keys_;
    ++entry_count_;
    return position;
}

void AdjacencyStore::remove_entry(NameId from, std::uint32_t position) noexcept {
    Node& node = nodes_[from];
    assert(position < node.size);
    const EntryColumns& columns = arena_.columns();
    const std::uint32_t slot = node.begin + position;
    const NameId gone_target = columns.target[slot];
    const NameId gone_project = columns.project[slot];
    const std::uint32_t last = node.size - 1;
    if (node.indexed()) {
        index_of(from).erase_and_move(columns.target + node.begin, gone_target, position, last);
    }
    if (position != last) arena_.move_slot(node.begin + last, slot);
    arena_.mark_empty(node.begin + last, 1);
    node.size = last;
    if (node.indexed() && node.size <= kIndexThreshold / 2) drop_index(node);
    --entry_count_;
    if (node.size == 0) ++empty_keys_;
    names_.release(gone_target);
    names_.release(gone_project);
}

void AdjacencyStore::drop_index(Node& node) noexcept {
    indexes_.erase(id_of(node));
    node.block &= ~kIndexed;
}

void AdjacencyStore::remove_key(NameId id) noexcept {
    Node& gone = nodes_[id];
    assert(gone.is_key() && !gone.indexed() && gone.size == 0);
    arena_.release({gone.begin, gone.capacity()});
    gone = Node{};
    --key_count_;
    --empty_keys_;
    names_.release(id);
}

void AdjacencyStore::reserve_index(Node& node, std::uint32_t count) {
    if (count <= kIndexThreshold) return;
    assert(node.is_key());
    const NameId* targets = arena_.columns().target + node.begin;
    if (node.indexed()) {
        PositionIndex& index = index_of(id_of(node));
        if (index.crowded(count)) index.rebuild(targets, node.size, count);
        return;
    }
    PositionIndex fresh;
    fresh.rebuild(targets, node.size, count);
    indexes_.emplace(id_of(node), std::move(fresh));
    node.block |= kIndexed;
}

void AdjacencyStore::reserve_run(NameId id, std::uint32_t count, bool exact) {
    // The index first: if the run's move then fails, a larger index over the
    // same entries is still a valid index.
    if (count > kMaxRun) throw std::bad_alloc();
    reserve_index(nodes_[id], count);
    if (count <= nodes_[id].capacity()) return;
    const std::uint32_t capacity =
        exact ? count : std::min(EntryArena::class_capacity(count), kMaxRun);
    // A name that is no key yet has no block.
    const auto held = [&] {
        const Node& node = nodes_[id];
        return node.is_key() ? EntryArena::Block{node.begin, node.capacity()} : EntryArena::Block{};
    };
    EntryArena::Block block = held();
    if (!arena_.extend(block, capacity)) {
        compact_if_sparse();  // may lay this run out last, where it can grow in place
        block = held();
        if (!arena_.extend(block, capacity)) {
            const EntryArena::Block moved = arena_.allocate(capacity);
            arena_.copy(arena_, block.begin, moved.begin, nodes_[id].size);
            arena_.release(block);
            block = moved;
        }
    }
    nodes_[id].begin = block.begin;
    nodes_[id].set_capacity(block.capacity);
}

void AdjacencyStore::compact_if_sparse() noexcept {
    // Runs that have grown keep their room: were they packed tight, each
    // one's next insertion would move it again and free its block, and the
    // holes would pile up to the next compaction after a few thousand
    // insertions. A run still in the exact block a load gave it stays tight.
    if (arena_.extent() >= kCompactionFloor && arena_.free_slots() > arena_.extent() / 12)
        close_holes(true);
}

void AdjacencyStore::close_holes(bool keep_room) noexcept {
    // In place, keeping the runs in the order they lie in: no second arena
    // (whose fresh pages would cost more than the copying), and the order a
    // load laid out stays.
    std::vector<std::pair<std::uint32_t, NameId>> blocks;
    try {
        blocks.reserve(key_count_);
    } catch (const std::bad_alloc&) {
        return;  // only an optimisation: the layout stays as it was
    }
    for (std::size_t id = 0; id < nodes_.size(); ++id) {
        Node& node = nodes_[id];
        if (!node.is_key()) continue;
        if (node.size == 0) {
            node.begin = 0;
            node.set_capacity(0);
        } else {
            blocks.emplace_back(node.begin, static_cast<NameId>(id));
        }
    }
    // After a load the runs lie in key order already.
    if (!std::is_sorted(blocks.begin(), blocks.end())) std::sort(blocks.begin(), blocks.end());
    std::uint32_t end = 0;
    for (const auto& [begin, id] : blocks) {
        Node& node = nodes_[id];
        std::uint32_t capacity = node.size;
        if (keep_room && node.capacity() > node.size) {
            // Room beyond the next class (left by removals) is given back.
            capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                node.capacity(), EntryArena::class_capacity_unchecked(node.size + 1)));
        }
        // The room's slots are marked as holding no entry and move with it.
        if (begin != end) arena_.slide(begin, end, capacity);
        node.begin = end;
        node.set_capacity(capacity);
        end += capacity;
    }
    arena_.truncate(end);
}

void AdjacencyStore::finish_bulk_build() noexcept {
    if (arena_.extent() - entry_count_ > entry_count_ / 16) compact();
}

NameId AdjacencyStore::insert_key(const HashedName& name) {
    ScopedName ref(names_, names_.acquire(name));
    if (nodes_.size() < names_.id_bound()) nodes_.grow(names_.id_bound());
    Node& node = nodes_[ref.id()];
    if (node.is_key()) return kNoName;  // the extra reference goes back
    make_key(node);
    ref.keep();
    return ref.id();
}

void AdjacencyStore::reserve_entries(NameId key, std::uint32_t count) {
    assert(is_key(key));
    if (count >= npos) throw std::bad_alloc();
    reserve_run(key, count, true);
}

bool AdjacencyStore::append_entry(NameId key, const HashedName& to, const HashedName& project,
                                  const MemoryEdge& values) {
    // Held while the entry is made; the entry takes its own reference.
    ScopedName project_ref(names_, names_.acquire(project));
    return append_entry(key, to, project_ref.id(), values);
}

bool AdjacencyStore::append_entry(NameId key, const HashedName& to, NameId project,
                                  const MemoryEdge& values) {
    assert(is_key(key));
    ScopedName to_ref(names_, names_.acquire(to));
    if (nodes_.size() < names_.id_bound()) nodes_.grow(names_.id_bound());
    if (find_in(nodes_[key], to_ref.id()) != npos) return false;
    reserve_run(key, nodes_[key].size + 1, false);

    // Commit: nothing below allocates.
    append(nodes_[key], to_ref.id(), project, values);
    to_ref.keep();
    names_.retain(project);
    return true;
}

std::size_t AdjacencyStore::overhead_bytes() const noexcept {
    std::size_t bytes = names_.overhead_bytes() + nodes_.capacity() * sizeof(Node) +
                        arena_.allocated_bytes() +
                        indexes_.bucket_count() * (sizeof(std::pair<NameId, PositionIndex>) + 1);
    for (const auto& [id, index] : indexes_) bytes += index.allocated_bytes();
    return bytes;
}

bool AdjacencyStore::consistent() const {
    if (!names_.consistent()) return false;
    const EntryColumns& columns = arena_.columns();
    std::vector<std::uint32_t> refs(names_.id_bound(), 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
    std::size_t keys = 0, entries = 0, empty = 0, indexed = 0;
    if (nodes_.size() < names_.id_bound()) return false;
    for (std::size_t id = 0; id < nodes_.size(); ++id) {
        const Node& node = nodes_[id];
        if (!node.is_key()) {
            if (node.size != 0 || node.block != 0) return false;
            continue;
        }
        ++keys;
        ++refs[id];
        entries += node.size;
        empty += node.size == 0;
        if (node.size > node.capacity()) return false;
        if (std::uint64_t{node.begin} + node.capacity() > arena_.extent()) return false;
        if (node.capacity() > 0) blocks.emplace_back(node.begin, node.capacity());
        if ((node.size > kIndexThreshold) != node.indexed() &&
            !(node.indexed() && node.size > kIndexThreshold / 2))
            return false;
        if (node.indexed() != indexes_.contains(static_cast<NameId>(id))) return false;
        indexed += node.indexed();
        const EntryRun run = run_of(node);
        for (std::uint32_t i = 0; i < node.size; ++i) {
            const NameId target = columns.target[node.begin + i];
            if (run.find(target) != i) return false;
            ++refs.at(target);
            ++refs.at(columns.project[node.begin + i]);
        }
        for (std::uint32_t i = node.size; i < node.capacity(); ++i)
            if (columns.state[node.begin + i].is_landmark != 1) return false;
    }
    // Free blocks lie within the arena, apart from every run and each other.
    std::uint64_t free_slots = 0;
    for (const EntryArena::Block& block : arena_.free_blocks()) {
        if (block.capacity == 0 || std::uint64_t{block.begin} + block.capacity > arena_.extent())
            return false;
        for (std::uint32_t i = 0; i < block.capacity; ++i)
            if (columns.state[block.begin + i].is_landmark != 1) return false;
        blocks.emplace_back(block.begin, block.capacity);
        free_slots += block.capacity;
    }
    if (free_slots != arena_.free_slots() || !arena_.free_lists_consistent()) return false;
    if (!std::is_sorted(blocks.begin(), blocks.end())) std::sort(blocks.begin(), blocks.end());
    for (std::size_t i = 1; i < blocks.size(); ++i)
        if (blocks[i - 1].first + blocks[i - 1].second > blocks[i].first) return false;
    for (std::size_t id = 0; id < refs.size(); ++id)
        if (refs[id] != names_.refs(static_cast<NameId>(id))) return false;
    return keys == key_count_ && entries == entry_count_ && empty == empty_keys_ &&
           indexed == indexes_.size();
}

}  // namespace cortexa
