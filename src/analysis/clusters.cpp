// Connected components over the entries that pass a project and weight filter.
#include "analysis/clusters.hpp"

#include <algorithm>

#include "analysis/id_marks.hpp"
#include "analysis/project_filter.hpp"
#include "analysis/walk_prefetch.hpp"
#include "store/memory_rules.hpp"

namespace cortexa {
namespace {

// How many names ahead the names of the result are asked for.
constexpr std::size_t kNameLookahead = 16;

class Qualifies {
public:
    Qualifies(const AdjacencyStore& adj, std::string_view project, float min_weight) noexcept
        : filter_(adj, project), min_weight_(min_weight) {}

    // A NaN on either side fails the comparison, so a NaN threshold admits
    // no entry.
    bool operator()(NameId project, const EntryState& state) const noexcept {
        return filter_.admits(project) && state.weight >= min_weight_;
    }

private:
    ProjectFilter filter_;
    float min_weight_;
};

// Grows the clusters one by one, appending each one's ids to `members`, and
// hands each to `done(begin)` (its ids are members[begin, end)); `done`
// keeps or drops it and returns whether to go on.
//
// A name is marked when it is queued, so it joins one cluster at most. The
// queue is the cluster itself: names leave it in the order they entered it.
template <class Done>
void grow_clusters(const AdjacencyStore& adj, const Qualifies& qualifies,
                   std::vector<NameId>& members, Done&& done) {
    IdMarks queued(adj.id_bound());
    bool go_on = true;
    adj.for_each_key([&](NameId seed, const EntryRun& seed_run) {
        if (!go_on || queued.contains(seed)) return;
        // A concept none of whose own entries qualifies seeds nothing: it may
        // still join a cluster as the target of another concept's entry.
        const auto seed_projects = seed_run.projects();
        const auto seed_states = seed_run.states();
        std::uint32_t first = 0;
        while (first < seed_run.size() && !qualifies(seed_projects[first], seed_states[first]))
            ++first;
        if (first == seed_run.size()) return;
        const std::size_t begin = members.size();
        queued.insert(seed);
        members.push_back(seed);
        for (std::size_t next = begin; next < members.size(); ++next) {
            // The cluster is the queue: the names a few places on are next.
            if (next + kSlotLookahead < members.size())
                prefetch_slot(adj, members[next + kSlotLookahead]);
            if (next + kEntriesLookahead < members.size())
                prefetch_entries(adj, members[next + kEntriesLookahead], false);
            // A name reached only as a neighbour has no entries: a leaf.
            // The columns are taken once: the store does not change during
            // the walk, and a compiler cannot know that across push_back.
            const EntryRun run = adj.neighbours(members[next]);
            const auto targets = run.targets();
            const auto projects = run.projects();
            const auto states = run.states();
            for (std::uint32_t i = 0; i < run.size(); ++i)
                if (qualifies(projects[i], states[i]) && queued.insert_new(targets[i]))
                    members.push_back(targets[i]);
        }
        go_on = done(begin);
    });
}

}  // namespace

ClusterList detect_clusters(const AdjacencyStore& adj, std::string_view project, float min_weight) {
    std::vector<NameId> members;
    std::vector<std::size_t> ends;
    grow_clusters(adj, Qualifies(adj, project, min_weight), members, [&](std::size_t begin) {
        if (members.size() - begin < 2) {
            members.resize(begin);  // a concept alone is no cluster
        } else {
            ends.push_back(members.size());
        }
        return true;
    });
    ClusterList clusters;
    clusters.names.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Names lie scattered over the store: each is asked for some turns
        // before it is read.
        if (i + kNameLookahead < members.size())
            __builtin_prefetch(adj.name(members[i + kNameLookahead]).data());
        clusters.names.push_back(adj.name(members[i]));
    }
    clusters.ends = std::move(ends);
    return clusters;
}

NodeCluster cluster_for_node(const AdjacencyStore& adj, std::string_view node,
                             std::string_view project) {
    NodeCluster result;
    const NameId target = adj.find_name(node);
    if (target != kNoName) {
        // The clusters before the one that takes in `node` cannot hold it,
        // and none after it can: stop there.
        std::vector<NameId> members;
        grow_clusters(adj, Qualifies(adj, project, kNodeClusterWeight), members,
                      [&](std::size_t begin) {
                          const auto first = members.begin() + static_cast<std::ptrdiff_t>(begin);
                          if (std::find(first, members.end(), target) == members.end()) {
                              members.resize(begin);
                              return true;
                          }
                          if (members.size() - begin >= 2)
                              for (auto it = first; it != members.end(); ++it)
                                  result.members.push_back(adj.name(*it));
                          return false;
                      });
    }
    if (result.members.empty()) {
        result.alone.emplace_back(node);
        result.members.push_back(result.alone.front());
    }
    return result;
}

}  // namespace cortexa
