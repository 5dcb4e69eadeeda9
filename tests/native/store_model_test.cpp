// Randomised check of the adjacency store against a plain model: inserts,
// lookups and removals (with and without the position index) must agree,
// and names must be released when nothing refers to them.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "store/adjacency_store.hpp"

namespace {

int failures = 0;

#define CHECK(condition)                                                                       \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            if (++failures > 20) std::exit(1);                                                 \
        }                                                                                      \
    } while (0)

using Model = std::map<std::string, std::map<std::string, float>>;

void check_equal(const cortexa::AdjacencyStore& adj, const Model& model) {
    std::size_t entries = 0;
    for (const auto& [from, row] : model) {
        for (const auto& [to, weight] : row) {
            const cortexa::ConstEdgeRef entry = adj.find_entry(from, to);
            CHECK(entry);
            if (entry) CHECK(entry.hot->weight == weight);
            ++entries;
        }
    }
    CHECK(adj.entry_count() == entries);
    std::size_t keys = 0;
    adj.for_each_key([&](cortexa::NameId id, const cortexa::NeighbourMap& map) {
        ++keys;
        const auto row = model.find(std::string(adj.name(id)));
        CHECK(row != model.end());
        if (row != model.end()) CHECK(map.size() == row->second.size());
    });
    CHECK(keys == model.size());
    CHECK(adj.node_count() == model.size());
}

void run(unsigned seed, int names, int steps) {
    std::mt19937 random(seed);
    cortexa::AdjacencyStore adj;
    Model model;
    auto name = [&](int i) { return "n" + std::to_string(i); };
    for (int step = 0; step < steps; ++step) {
        const std::string from = name(static_cast<int>(random() % 4));  // few keys: large maps
        const std::string to = name(static_cast<int>(random() % static_cast<unsigned>(names)));
        if (random() % 3 != 0) {
            cortexa::MemoryEdge fresh;
            fresh.weight = static_cast<float>(step);
            const cortexa::Placement at = adj.find_or_insert(from, to, "p", fresh);
            CHECK(at.created_entry == (model[from].count(to) == 0));
            model[from].emplace(to, fresh.weight);
            CHECK(adj.entry_at(at).hot->weight == model[from][to]);
        } else {
            const cortexa::NameId id = adj.find_name(from);
            cortexa::NeighbourMap* map = adj.neighbours(id);
            const cortexa::NameId to_id = adj.find_name(to);
            if (map == nullptr || to_id == cortexa::kNoName) continue;
            const std::uint32_t position = map->find(to_id);
            if (position == cortexa::NeighbourMap::npos) continue;
            adj.remove_entry(id, position);
            model[from].erase(to);
            if (map->empty()) {
                adj.remove_key(id);
                model.erase(from);
            }
        }
        if (step % 97 == 0) check_equal(adj, model);
    }
    check_equal(adj, model);
}

void names_are_released_when_unused() {
    cortexa::AdjacencyStore adj;
    cortexa::MemoryEdge fresh;
    const cortexa::Placement at = adj.find_or_insert("a", "b", "p", fresh);
    CHECK(adj.find_name("b") != cortexa::kNoName);
    adj.remove_entry(at.from, at.position);
    adj.remove_key(at.from);
    CHECK(adj.find_name("a") == cortexa::kNoName);
    CHECK(adj.find_name("b") == cortexa::kNoName);
    CHECK(adj.find_name("p") == cortexa::kNoName);
    // Freed ids are reused and the store still works.
    adj.find_or_insert("c", "d", "q", fresh);
    CHECK(adj.find_entry("c", "d"));
    CHECK(!adj.find_entry("a", "b"));
}

// The bulk-building operations of a document load: keys with empty maps,
// reserved maps, appends that refuse a neighbour seen before. The result must
// match the model, and taking it all apart must release every name.
void bulk_build(unsigned seed, int names, int keys, int appends) {
    std::mt19937 random(seed);
    cortexa::AdjacencyStore adj;
    Model model;
    auto name = [&](int i) { return "n" + std::to_string(i); };
    auto hashed = [&](const std::string& text) { return adj.hash_name(text); };
    for (int k = 0; k < keys; ++k) {
        const std::string from = name(static_cast<int>(random() % static_cast<unsigned>(names)));
        const cortexa::NameId id = adj.insert_key(hashed(from));
        CHECK((id == cortexa::kNoName) == (model.count(from) != 0));
        if (id == cortexa::kNoName) continue;
        Model::mapped_type& row = model[from];
        // Some maps get their room up front (large enough to need an index),
        // others grow as they go.
        if (random() % 2 == 0) adj.reserve_entries(id, static_cast<std::uint32_t>(appends));
        for (int i = 0; i < appends; ++i) {
            const std::string to = name(static_cast<int>(random() % static_cast<unsigned>(names)));
            cortexa::MemoryEdge values;
            values.weight = static_cast<float>(i);
            // A project the store knows already may be passed by its id.
            const std::string project = "p" + to;
            const cortexa::NameId known = adj.find_name(project);
            const bool appended = known == cortexa::kNoName
                                      ? adj.append_entry(id, hashed(to), hashed(project), values)
                                      : adj.append_entry(id, hashed(to), known, values);
            CHECK(appended == (row.count(to) == 0));
            row.emplace(to, values.weight);
        }
    }
    check_equal(adj, model);

    for (const auto& [from, row] : model) {
        const cortexa::NameId id = adj.find_name(from);
        cortexa::NeighbourMap* map = adj.neighbours(id);
        CHECK(map != nullptr);
        if (map == nullptr) continue;
        while (!map->empty()) adj.remove_entry(id, map->size() - 1);
        adj.remove_key(id);
    }
    CHECK(adj.node_count() == 0 && adj.entry_count() == 0);
    for (int i = 0; i < names; ++i) {
        CHECK(adj.find_name(name(i)) == cortexa::kNoName);
        CHECK(adj.find_name("p" + name(i)) == cortexa::kNoName);
    }
}

}  // namespace

int main() {
    names_are_released_when_unused();
    for (unsigned seed = 1; seed <= 20; ++seed) run(seed, 200, 20000);
    for (unsigned seed = 1; seed <= 10; ++seed) bulk_build(seed, 60, 40, 50);
    if (failures != 0) {
        std::fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    std::puts("store model test: passed");
    return 0;
}
