// Randomised check of forgetting on request against a plain model: after
// every removal of an association, a concept or a project, the store holds
// exactly the model's entries and keys, and every invariant of the store
// (reference counts, position indexes, free blocks) still holds.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "checks.hpp"
#include "store/adjacency_store.hpp"
#include "store/removal.hpp"

namespace {

// concept -> neighbour -> project
using Model = std::map<std::string, std::map<std::string, std::string>>;

void check_equal(const cortexa::AdjacencyStore& adj, const Model& model) {
    cortexa::testing::check_matches_model(
        adj, model, [&](cortexa::ConstEdgeRef entry, const std::string& project) {
            return adj.name(entry.project_id()) == project;
        });
}

// Removes from the model the entries `drop` names, then the keys that lost
// their last entry (and `forgotten`, if given); returns how many entries.
template <class Drop>
std::uint64_t model_remove(Model& model, Drop drop, const std::string* forgotten = nullptr) {
    std::uint64_t removed = 0;
    for (auto key = model.begin(); key != model.end();) {
        auto& row = key->second;
        const bool had_entries = !row.empty();
        for (auto entry = row.begin(); entry != row.end();) {
            if (drop(key->first, entry->first, entry->second)) {
                entry = row.erase(entry);
                ++removed;
            } else {
                ++entry;
            }
        }
        const bool gone = (had_entries && row.empty()) || (forgotten && key->first == *forgotten);
        key = gone ? model.erase(key) : std::next(key);
    }
    return removed;
}

void removals_match_the_model(unsigned seed) {
    std::mt19937 random(seed);
    cortexa::AdjacencyStore adj;
    Model model;
    auto pick = [&](unsigned count) { return "n" + std::to_string(random() % count); };
    auto project = [&] { return "p" + std::to_string(random() % 4); };
    for (int step = 0; step < 3000; ++step) {
        const auto action = static_cast<unsigned>(random() % 10);
        if (action < 7) {
            // Few keys with many neighbours: long runs keep position indexes.
            const std::string from = random() % 4 == 0 ? pick(60) : pick(5);
            const std::string to = pick(60);
            const std::string in = random() % 8 == 0 ? pick(5) : project();  // names as projects
            cortexa::MemoryEdge fresh;
            const cortexa::Placement at = adj.find_or_insert(from, to, in, fresh);
            if (at.created_entry) model[from][to] = in;
            if (random() % 50 == 0)
                adj.insert_key(adj.hash_name(pick(70)));  // keys with no entries
            adj.for_each_key([&](cortexa::NameId id, const cortexa::EntryRun&) {
                model.try_emplace(std::string(adj.name(id)));
            });
            continue;
        }
        cortexa::RemovalPlan plan;
        std::uint64_t expected = 0;
        if (action == 7) {
            const std::string a = pick(60), b = random() % 3 == 0 ? a : pick(60);
            plan = cortexa::plan_association_removal(adj, a, b);
            expected = model_remove(
                model, [&](const std::string& x, const std::string& y, const std::string&) {
                    return (x == a && y == b) || (x == b && y == a);
                });
        } else if (action == 8) {
            const std::string name = random() % 2 ? pick(60) : pick(5);
            plan = cortexa::plan_concept_removal(adj, name);
            expected = model_remove(
                model,
                [&](const std::string& x, const std::string& y, const std::string&) {
                    return x == name || y == name;
                },
                &name);
        } else {
            const std::string in = random() % 4 == 0 ? pick(5) : project();
            plan = cortexa::plan_project_removal(adj, in);
            expected = model_remove(model, [&](const std::string&, const std::string&,
                                               const std::string& p) { return p == in; });
        }
        CHECK(plan.entry_count() == expected);
        cortexa::apply_removal(adj, plan);
        check_equal(adj, model);
    }
}

}  // namespace

int main() {
    for (unsigned seed = 1; seed <= 12; ++seed) removals_match_the_model(seed);
    return cortexa::testing::finish("removal model test");
}
