#include "store/adjacency_store.hpp"

#include <cassert>
#include <utility>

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

}  // namespace

AdjacencyStore::AdjacencyStore() : AdjacencyStore(next_hash_key()) {}

AdjacencyStore::AdjacencyStore(HashKey key) : names_(key) {}

const NeighbourMap* AdjacencyStore::neighbours(NameId id) const noexcept {
    return id < nodes_.size() && nodes_[id].is_key ? &nodes_[id].neighbours : nullptr;
}

NeighbourMap* AdjacencyStore::neighbours(NameId id) noexcept {
    return id < nodes_.size() && nodes_[id].is_key ? &nodes_[id].neighbours : nullptr;
}

ConstEdgeRef AdjacencyStore::find_entry(std::string_view from, std::string_view to) const noexcept {
    const NeighbourMap* map = neighbours(names_.find(from));
    if (map == nullptr) return {};
    const NameId to_id = names_.find(to);
    if (to_id == kNoName) return {};
    const std::uint32_t position = map->find(to_id);
    return position == NeighbourMap::npos ? ConstEdgeRef{} : map->at(position);
}

EdgeRef AdjacencyStore::find_entry(NameId from, NameId to) noexcept {
    NeighbourMap* map = neighbours(from);
    if (map == nullptr || to == kNoName) return {};
    const std::uint32_t position = map->find(to);
    return position == NeighbourMap::npos ? EdgeRef{} : map->at(position);
}

EdgeRef AdjacencyStore::find_entry(std::string_view from, std::string_view to) noexcept {
    const ConstEdgeRef found = std::as_const(*this).find_entry(from, to);
    return {const_cast<EdgeHot*>(found.hot), const_cast<EdgeCold*>(found.cold)};
}

Placement AdjacencyStore::find_or_insert(const HashedName& from, const HashedName& to,
                                         const HashedName& project, const MemoryEdge& fresh) {
    const NameId known_from = names_.find(from);
    if (const NeighbourMap* map = neighbours(known_from)) {
        const NameId to_id = names_.find(to);
        const std::uint32_t position = to_id == kNoName ? NeighbourMap::npos : map->find(to_id);
        if (position != NeighbourMap::npos) return {known_from, position, false, false};
    }

    // One reference per role the new entry gives a name: key, neighbour,
    // project. Everything that may throw comes before the first change.
    ScopedName from_ref(names_, names_.acquire(from));
    ScopedName to_ref(names_, names_.acquire(to));
    ScopedName project_ref(names_, names_.acquire(project));
    if (nodes_.size() < names_.id_bound()) nodes_.resize(names_.id_bound());
    Node& node = nodes_[from_ref.id()];
    node.neighbours.reserve_one_more();

    // Commit: nothing below allocates.
    const std::uint32_t position = node.neighbours.append(
        EdgeHot{to_ref.id(), project_ref.id(), fresh.weight, fresh.salience, fresh.decay_resistance,
                fresh.latency_tier, fresh.is_landmark},
        EdgeCold{fresh.last_strengthened, fresh.created_at, fresh.retrieval_count,
                 fresh.useful_count});
    to_ref.keep();
    project_ref.keep();
    ++entry_count_;
    const bool created_key = !node.is_key;
    if (created_key) {
        node.is_key = true;
        ++key_count_;
        from_ref.keep();  // the key's own reference
    }
    return {from_ref.id(), position, true, created_key};
}

void AdjacencyStore::undo(const Placement& at) noexcept {
    if (at.created_entry) remove_entry(at.from, at.position);
    if (at.created_key) remove_key(at.from);
}

void AdjacencyStore::remove_entry(NameId from, std::uint32_t position) noexcept {
    NeighbourMap& map = nodes_[from].neighbours;
    const EdgeHot gone = map.hot()[position];
    map.remove_at(position);
    --entry_count_;
    names_.release(gone.target);
    names_.release(gone.project_id);
}

void AdjacencyStore::remove_key(NameId id) noexcept {
    Node& gone = nodes_[id];
    assert(gone.is_key && gone.neighbours.empty());
    gone.neighbours.release_memory();
    gone.is_key = false;
    --key_count_;
    names_.release(id);
}

NameId AdjacencyStore::insert_key(const HashedName& name) {
    ScopedName ref(names_, names_.acquire(name));
    if (nodes_.size() < names_.id_bound()) nodes_.resize(names_.id_bound());
    Node& node = nodes_[ref.id()];
    if (node.is_key) return kNoName;  // the extra reference goes back
    node.is_key = true;
    ++key_count_;
    ref.keep();
    return ref.id();
}

void AdjacencyStore::reserve_entries(NameId key, std::uint32_t count) {
    assert(nodes_[key].is_key);
    nodes_[key].neighbours.reserve(count);
}

bool AdjacencyStore::append_entry(NameId key, const HashedName& to, const HashedName& project,
                                  const MemoryEdge& values) {
    // Held while the entry is made; the entry takes its own reference.
    ScopedName project_ref(names_, names_.acquire(project));
    return append_entry(key, to, project_ref.id(), values);
}

bool AdjacencyStore::append_entry(NameId key, const HashedName& to, NameId project,
                                  const MemoryEdge& values) {
    assert(key < nodes_.size() && nodes_[key].is_key);
    ScopedName to_ref(names_, names_.acquire(to));
    if (nodes_.size() < names_.id_bound()) nodes_.resize(names_.id_bound());
    NeighbourMap& map = nodes_[key].neighbours;  // after the resize, which moves maps
    if (map.find(to_ref.id()) != NeighbourMap::npos) return false;
    map.reserve_one_more();

    // Commit: nothing below allocates.
    map.append(EdgeHot{to_ref.id(), project, values.weight, values.salience,
                       values.decay_resistance, values.latency_tier, values.is_landmark},
               EdgeCold{values.last_strengthened, values.created_at, values.retrieval_count,
                        values.useful_count});
    to_ref.keep();
    names_.retain(project);
    ++entry_count_;
    return true;
}

std::size_t AdjacencyStore::overhead_bytes() const noexcept {
    std::size_t bytes = names_.overhead_bytes() + nodes_.capacity() * sizeof(Node);
    for (const Node& node : nodes_) bytes += node.neighbours.allocated_bytes();
    return bytes;
}

}  // namespace cortexa
