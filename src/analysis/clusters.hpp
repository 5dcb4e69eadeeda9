// Clusters of concepts: detect_clusters and get_cluster_for_node over the store.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/adjacency_store.hpp"

namespace cortexa {

// Clusters as one flat list of names: cluster k holds
// names[ends[k - 1], ends[k]) (from 0 for the first). Names are views into
// the store's names, valid while the store is not changed.
struct ClusterList {
    std::vector<std::string_view> names;
    std::vector<std::size_t> ends;

    std::size_t size() const noexcept { return ends.size(); }
    std::span<const std::string_view> operator[](std::size_t k) const noexcept {
        const std::size_t begin = k == 0 ? 0 : ends[k - 1];
        return std::span(names).subspan(begin, ends[k] - begin);
    }
};

// The clusters of `project`: the groups that a breadth-first walk over the
// entries of the project (or the shared project) whose weight is at least
// `min_weight` joins, each grown from a concept with such an entry of its
// own, each of two names or more. Each entry is judged by itself, so an
// association whose two directions differ may be followed one way only.
//
// Clusters come in the store's order of their first names, which is not
// promised; within one, the first name is the concept it was grown from
// and the others follow in breadth-first order.
ClusterList detect_clusters(const AdjacencyStore& adj, std::string_view project, float min_weight);

// The members of the cluster that holds a node: views into the store's
// names, or the node's own name alone (owned, as the store may not hold it).
// Move-only: moving keeps a view into `alone` valid, copying would not.
struct NodeCluster {
    std::vector<std::string_view> members;
    std::vector<std::string> alone;

    NodeCluster() = default;
    NodeCluster(NodeCluster&&) noexcept = default;
    NodeCluster& operator=(NodeCluster&&) noexcept = default;
    NodeCluster(const NodeCluster&) = delete;
    NodeCluster& operator=(const NodeCluster&) = delete;
};

// The cluster of `project` at weight 0.2 that holds `node`, in its own order,
// exactly as detect_clusters would give it; or `node` alone when none does.
NodeCluster cluster_for_node(const AdjacencyStore& adj, std::string_view node,
                             std::string_view project);

}  // namespace cortexa
