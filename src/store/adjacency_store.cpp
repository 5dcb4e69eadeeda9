#include "store/adjacency_store.hpp"

#include <algorithm>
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

// Neighbour maps grow by half rather than double: most concepts have few
// neighbours, and the slack of doubling would dominate their memory.
std::size_t grown_capacity(std::size_t capacity) noexcept {
    return std::max<std::size_t>(capacity + capacity / 2, capacity + 2);
}

}  // namespace

AdjacencyStore::AdjacencyStore() : AdjacencyStore(next_hash_key()) {}

AdjacencyStore::AdjacencyStore(HashKey key) : names_(key) {}

const Node* AdjacencyStore::node(NameId id) const noexcept {
    return id < nodes_.size() && nodes_[id].is_key ? &nodes_[id] : nullptr;
}

Node* AdjacencyStore::node(NameId id) noexcept {
    return id < nodes_.size() && nodes_[id].is_key ? &nodes_[id] : nullptr;
}

std::uint32_t AdjacencyStore::position_of(const Node& node, NameId to) noexcept {
    if (node.index) {
        const auto it = node.index->find(to);
        return it == node.index->end() ? npos : it->second;
    }
    const auto it = std::find(node.targets.begin(), node.targets.end(), to);
    return it == node.targets.end() ? npos
                                    : static_cast<std::uint32_t>(it - node.targets.begin());
}

const MemoryEdge* AdjacencyStore::find_entry(std::string_view from,
                                             std::string_view to) const noexcept {
    const Node* from_node = node(names_.find(from));
    if (from_node == nullptr) return nullptr;
    const NameId to_id = names_.find(to);
    if (to_id == kNoName) return nullptr;
    const std::uint32_t position = position_of(*from_node, to_id);
    return position == npos ? nullptr : &from_node->edges[position];
}

MemoryEdge* AdjacencyStore::find_entry(std::string_view from, std::string_view to) noexcept {
    return const_cast<MemoryEdge*>(std::as_const(*this).find_entry(from, to));
}

void AdjacencyStore::ensure_node_slots() {
    if (nodes_.size() < names_.id_bound()) nodes_.resize(names_.id_bound());
}

void AdjacencyStore::reserve_one_more(Node& node) {
    const std::size_t size = node.size();
    if (size == node.targets.capacity() || size == node.edges.capacity()) {
        const std::size_t capacity = grown_capacity(size);
        node.targets.reserve(capacity);
        node.edges.reserve(capacity);
    }
    if (size + 1 <= kIndexThreshold) return;
    if (node.index) {
        node.index->reserve(size + 1);
        return;
    }
    auto index = std::make_unique<Node::Index>();
    index->reserve(size + 1);
    for (std::size_t i = 0; i < size; ++i)
        index->emplace(node.targets[i], static_cast<std::uint32_t>(i));
    node.index = std::move(index);
}

Placement AdjacencyStore::find_or_insert(std::string_view from, std::string_view to,
                                         std::string_view project, const MemoryEdge& fresh) {
    if (const Node* from_node = node(names_.find(from))) {
        const NameId to_id = names_.find(to);
        if (to_id != kNoName) {
            const std::uint32_t position = position_of(*from_node, to_id);
            if (position != npos)
                return {static_cast<NameId>(from_node - nodes_.data()), position, false, false};
        }
    }

    // One reference per role the new entry gives a name: key, neighbour,
    // project. Everything that may throw comes before the first change.
    ScopedName from_ref(names_, names_.acquire(from));
    ScopedName to_ref(names_, names_.acquire(to));
    ScopedName project_ref(names_, names_.acquire(project));
    ensure_node_slots();
    Node& from_node = nodes_[from_ref.id()];
    reserve_one_more(from_node);
    const auto position = static_cast<std::uint32_t>(from_node.size());
    if (from_node.index) from_node.index->emplace(to_ref.id(), position);

    // Commit: nothing below allocates.
    MemoryEdge edge = fresh;
    edge.project_id = project_ref.id();
    from_node.targets.push_back(to_ref.id());
    from_node.edges.push_back(edge);
    to_ref.keep();
    project_ref.keep();
    ++entry_count_;
    const bool created_key = !from_node.is_key;
    if (created_key) {
        from_node.is_key = true;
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
    Node& from_node = nodes_[from];
    const NameId target = from_node.targets[position];
    const NameId project = from_node.edges[position].project_id;
    const auto last = static_cast<std::uint32_t>(from_node.size() - 1);
    if (from_node.index) from_node.index->erase(target);
    if (position != last) {
        from_node.targets[position] = from_node.targets[last];
        from_node.edges[position] = from_node.edges[last];
        if (from_node.index) from_node.index->find(from_node.targets[position])->second = position;
    }
    from_node.targets.pop_back();
    from_node.edges.pop_back();
    if (from_node.index && from_node.size() <= kIndexThreshold / 2) from_node.index.reset();
    --entry_count_;
    names_.release(target);
    names_.release(project);
}

void AdjacencyStore::remove_key(NameId id) noexcept {
    Node& gone = nodes_[id];
    std::vector<NameId>().swap(gone.targets);
    std::vector<MemoryEdge>().swap(gone.edges);
    gone.index.reset();
    gone.is_key = false;
    --key_count_;
    names_.release(id);
}

}  // namespace cortexa
