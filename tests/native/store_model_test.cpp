// Randomised check of the adjacency store against a plain model: inserts,
// lookups and removals (with and without the position index) must agree,
// and names must be released when nothing refers to them. Decay, which
// removes entries while it walks their maps, is checked the same way, and
// on states that only a loaded document can hold.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "checks.hpp"
#include "store/adjacency_store.hpp"
#include "store/decay.hpp"
#include "store/entry_arena.hpp"
#include "store/feedback.hpp"
#include "store/name_table.hpp"
#include "store/strengthen.hpp"

namespace {

using Model = std::map<std::string, std::map<std::string, float>>;

void check_equal(const cortexa::AdjacencyStore& adj, const Model& model) {
    cortexa::testing::check_matches_model(
        adj, model,
        [](cortexa::ConstEdgeRef entry, float weight) { return entry.weight() == weight; });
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
            CHECK(adj.entry_at(at).weight() == model[from][to]);
        } else {
            const cortexa::NameId id = adj.find_name(from);
            const cortexa::NameId to_id = adj.find_name(to);
            if (!adj.is_key(id) || to_id == cortexa::kNoName) continue;
            const std::uint32_t position = adj.neighbours(id).find(to_id);
            if (position == cortexa::AdjacencyStore::npos) continue;
            adj.remove_entry(id, position);
            model[from].erase(to);
            if (adj.neighbours(id).empty()) {
                adj.remove_key(id);
                model.erase(from);
            }
        }
        if (step % 997 == 0) adj.compact();
        if (step % 97 == 0) check_equal(adj, model);
    }
    check_equal(adj, model);
}

// Many concepts growing side by side: runs move to larger blocks, reuse the
// blocks others left, and the arena compacts itself once the holes pile up.
// Removals (of entries and of whole keys) leave more holes behind.
void runs_move_and_compact(unsigned seed) {
    std::mt19937 random(seed);
    cortexa::AdjacencyStore adj;
    Model model;
    auto name = [&](unsigned i) { return "m" + std::to_string(i); };
    bool compacted_by_itself = false;
    for (int step = 0; step < 60000; ++step) {
        const std::string from = name(static_cast<unsigned>(random() % 400));
        const std::string to = name(static_cast<unsigned>(random() % 2000));
        if (random() % 5 != 0) {
            cortexa::MemoryEdge fresh;
            fresh.weight = static_cast<float>(step);
            const std::uint64_t holes = adj.hole_slots();
            const cortexa::Placement at = adj.find_or_insert(from, to, "p", fresh);
            compacted_by_itself = compacted_by_itself || adj.hole_slots() + 64 < holes;
            model[from].emplace(to, fresh.weight);
            CHECK(adj.entry_at(at).weight() == model[from][to]);
        } else {
            const cortexa::NameId id = adj.find_name(from);
            if (!adj.is_key(id)) continue;
            // Sometimes a whole concept goes, entry by entry from the front.
            const bool all = random() % 8 == 0;
            while (!adj.neighbours(id).empty()) {
                const std::uint32_t position =
                    all ? 0 : static_cast<std::uint32_t>(random() % adj.neighbours(id).size());
                model[from].erase(std::string(adj.name(adj.neighbours(id).targets()[position])));
                adj.remove_entry(id, position);
                if (!all) break;
            }
            if (adj.neighbours(id).empty()) {
                adj.remove_key(id);
                model.erase(from);
            }
        }
        if (step % 1999 == 0) check_equal(adj, model);
    }
    check_equal(adj, model);
    CHECK(compacted_by_itself);
    adj.compact();
    check_equal(adj, model);
    CHECK(adj.hole_slots() == 0 && adj.slot_extent() == adj.entry_count());
}

// A tight layout (as a load or compact() leaves it) that then grows at
// random keys: every run moves once and frees its block. The compactions
// these holes bring must leave the runs that grew their room, or each next
// insertion would move its run again and the arena would compact over and
// over. Entries, positions and the order within runs stay throughout.
void tight_runs_grow_without_compacting_over_and_over(unsigned seed) {
    std::mt19937 random(seed);
    cortexa::AdjacencyStore adj;
    Model model;
    constexpr unsigned kKeys = 3000;
    auto key = [](unsigned i) { return "k" + std::to_string(i); };
    auto target = [](unsigned i) { return "t" + std::to_string(i); };
    cortexa::MemoryEdge fresh;
    for (unsigned k = 0; k < kKeys; ++k) {
        for (unsigned i = 0; i < 8; ++i) {
            fresh.weight = static_cast<float>(i);
            adj.find_or_insert(key(k), target(k * 8 + i), "p", fresh);
            model[key(k)][target(k * 8 + i)] = fresh.weight;
        }
    }
    adj.compact();
    CHECK(adj.hole_slots() == 0 && adj.slot_extent() == adj.entry_count());
    const cortexa::NameId first = adj.find_name(key(0));
    const std::vector<cortexa::NameId> order(adj.neighbours(first).targets().begin(),
                                             adj.neighbours(first).targets().end());

    int compactions = 0;
    for (unsigned step = 0; step < 12 * kKeys; ++step) {
        const std::string from = key(static_cast<unsigned>(random() % kKeys));
        const std::string to = target(static_cast<unsigned>(random() % (16 * kKeys)));
        fresh.weight = static_cast<float>(step);
        const std::uint64_t holes = adj.hole_slots();
        const cortexa::Placement at = adj.find_or_insert(from, to, "p", fresh);
        compactions += adj.hole_slots() + 64 < holes;
        if (at.created_entry) model[from][to] = fresh.weight;
        CHECK(adj.entry_at(at).weight() == model[from][to]);
    }
    check_equal(adj, model);
    // Runs that keep their room take 23 compactions here; packing every run
    // tight at each compaction took 50.
    CHECK(compactions >= 1 && compactions <= 32);
    const cortexa::EntryRun run = adj.neighbours(first);
    CHECK(run.size() >= order.size());
    for (std::size_t i = 0; i < order.size() && i < run.size(); ++i)
        CHECK(run.targets()[i] == order[i]);
}

// Blocks given back in any order merge with their free neighbours into one
// block, which serves a larger request without growing the arena; a block
// followed by free room grows into it without moving.
void freed_neighbours_merge_and_lend_their_room() {
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        cortexa::EntryArena arena;
        cortexa::EntryArena::Block blocks[3] = {arena.allocate(3), arena.allocate(6),
                                                arena.allocate(4)};
        const cortexa::EntryArena::Block last = arena.allocate(2);
        for (int which : order) {
            arena.release(blocks[which]);
            CHECK(arena.free_lists_consistent());
        }
        const std::vector<cortexa::EntryArena::Block> free = arena.free_blocks();
        CHECK(free.size() == 1 && free[0].begin == 0 && free[0].capacity == 13);
        const std::uint32_t extent = arena.extent();
        const cortexa::EntryArena::Block taken = arena.allocate(11);
        CHECK(taken.begin == 0 && arena.extent() == extent);
        CHECK(arena.free_lists_consistent());
        // The two slots left between `taken` and `last` are lent to `taken`.
        cortexa::EntryArena::Block grown = taken;
        CHECK(!arena.extend(grown, taken.capacity + 3));
        CHECK(arena.extend(grown, taken.capacity + 2));
        CHECK(grown.begin == 0 && grown.capacity == 13 && arena.free_slots() == 0);
        CHECK(arena.free_lists_consistent());
        // The last block's room goes back to the end, and with it every free
        // block that touches it.
        arena.release(grown);
        arena.release(last);
        CHECK(arena.extent() == 0 && arena.free_slots() == 0);
        CHECK(arena.free_lists_consistent());
    }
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
    // A freed id reads as the empty name (passes over every id, such as the
    // writer's sort of names, meet freed ones), though its record holds the
    // free list's link.
    for (cortexa::NameId id = 0; id < adj.id_bound(); ++id) CHECK(adj.name(id).empty());
    // Freed ids are reused and the store still works.
    adj.find_or_insert("c", "d", "q", fresh);
    CHECK(adj.find_entry("c", "d"));
    CHECK(!adj.find_entry("a", "b"));
}

// The name table against a map of counts: names of every length (the empty
// one, and one too long for a record's length field) are interned, retained
// and released at random. Ids stay put while the text buffer grows and
// compacts; a freed id is the next one handed out; a name re-interned from
// the view of its own freed bytes comes back whole; and with a steady number
// of live names the buffer stays bounded, so freed bytes are used again.
void name_table_matches_the_model(unsigned seed) {
    std::mt19937 random(seed);
    cortexa::NameTable table(cortexa::HashKey{seed, ~std::uint64_t{seed}});
    std::map<std::string, std::pair<cortexa::NameId, std::uint32_t>> model;  // id, count
    std::vector<std::string> pool;
    for (int i = 0; i < 300; ++i) {
        const std::size_t length = random() % 4 == 0 ? random() % 200 : random() % 24;
        pool.push_back(std::string(length, static_cast<char>('a' + i % 26)) + std::to_string(i));
    }
    pool.emplace_back();
    std::uint64_t most_bytes = 0;
    bool compacted = false;
    cortexa::NameId last_freed = cortexa::kNoName;
    for (int step = 0; step < 30000; ++step) {
        const std::string& text = pool[random() % pool.size()];
        const auto it = model.find(text);
        if (it == model.end() || random() % 2 == 0) {
            const std::uint64_t dead = table.dead_text_bytes();
            const cortexa::NameId id = table.acquire(table.hashed(text));
            if (it == model.end()) {
                if (last_freed != cortexa::kNoName) CHECK(id == last_freed);
                last_freed = cortexa::kNoName;
                model.emplace(text, std::make_pair(id, 1u));
            } else {
                CHECK(id == it->second.first);
                ++it->second.second;
            }
            if (dead != 0 && table.dead_text_bytes() == 0) compacted = true;
        } else {
            const cortexa::NameId id = it->second.first;
            const std::string_view view = table.text(id);
            table.release(id);
            if (--it->second.second == 0) {
                model.erase(it);
                CHECK(table.find(text) == cortexa::kNoName);
                if (random() % 8 == 0) {
                    // Its bytes are dead room of the buffer, still readable.
                    const cortexa::NameId again = table.acquire(table.hashed(view));
                    CHECK(again == id);
                    CHECK(table.text(again) == text);
                    model.emplace(text, std::make_pair(again, 1u));
                } else {
                    last_freed = id;
                }
            }
        }
        if (step > 10000) most_bytes = std::max(most_bytes, table.text_bytes());
        if (step % 499 == 0) {
            CHECK(table.consistent());
            CHECK(table.live_count() == model.size());
            for (const auto& [name, held] : model) {
                CHECK(table.find(name) == held.first);
                CHECK(table.refs(held.first) == held.second);
                CHECK(table.text(held.first) == name);
            }
        }
    }
    CHECK(compacted);
    // At most every pool name live at once, a third more of dead room before
    // a compaction, and half again of room that a growth added.
    std::uint64_t pool_bytes = 0;
    for (const std::string& text : pool) pool_bytes += text.size();
    CHECK(most_bytes <= 2 * pool_bytes + 1024);
    for (const auto& [name, held] : model)
        for (std::uint32_t i = 0; i < held.second; ++i) table.release(held.first);
    CHECK(table.live_count() == 0);
    CHECK(table.consistent());
}

// A table whose only name is the empty one still gives views with a data
// pointer: the document writer copies and compares names with memcpy and
// memcmp, which take no null pointer even for zero bytes.
void empty_name_alone_has_a_data_pointer() {
    cortexa::NameTable table(cortexa::HashKey{5, 6});
    const cortexa::NameId id = table.acquire(table.hashed(""));
    CHECK(table.text(id).empty());
    CHECK(table.text(id).data() != nullptr);
    CHECK(table.find("") == id);
    CHECK(table.consistent());
}

// A name too long for a record's length field keeps its length beside its
// text, and moves with it through a compaction.
void long_names_survive_compaction() {
    cortexa::NameTable table(cortexa::HashKey{7, 8});
    const std::string long_name((std::size_t{1} << 24) + 5, 'L');
    const std::string longest((std::size_t{1} << 24) - 1, 'M');  // the length field's escape
    const cortexa::NameId x = table.acquire(table.hashed("x"));
    const cortexa::NameId gone = table.acquire(table.hashed(long_name));
    const cortexa::NameId kept = table.acquire(table.hashed(longest));
    const cortexa::NameId y = table.acquire(table.hashed("y"));
    CHECK(table.text(gone) == long_name);
    CHECK(table.text(kept) == longest);
    table.release(gone);
    CHECK(table.dead_text_bytes() >= long_name.size());
    for (int i = 0; table.dead_text_bytes() != 0 && i < 100000; ++i)
        table.acquire(table.hashed(std::string(4096, 'f') + std::to_string(i)));
    CHECK(table.dead_text_bytes() == 0);
    CHECK(table.text(x) == "x");
    CHECK(table.text(y) == "y");
    CHECK(table.text(kept) == longest);
    CHECK(table.find(longest) == kept);
    CHECK(table.find(long_name) == cortexa::kNoName);
    CHECK(table.consistent());
}

// What decay reads and writes of one entry, decayed the plain way.
struct DecayModelEdge {
    float weight;
    float salience;
    float resistance;
    std::uint8_t tier;
    bool landmark;
};
using DecayModel = std::map<std::string, std::map<std::string, DecayModelEdge>>;

std::uint64_t model_decay(DecayModel& model, float rate) {
    std::uint64_t removed = 0;
    for (auto concept_it = model.begin(); concept_it != model.end();) {
        auto& row = concept_it->second;
        for (auto it = row.begin(); it != row.end();) {
            DecayModelEdge& e = it->second;
            if (!e.landmark) {
                const float s = std::isnan(e.salience) || e.salience < 0.1f ? 0.1f : e.salience;
                const float d = s * e.resistance;
                const float q = rate / d;
                const float w = e.weight - q;
                e.weight = w > 0.0f ? w : 0.0f;
                if (e.weight < 0.1f && e.tier < 10) ++e.tier;
                if (e.weight == 0.0f && e.tier >= 10) {
                    it = row.erase(it);
                    ++removed;
                    continue;
                }
            }
            ++it;
        }
        concept_it = row.empty() ? model.erase(concept_it) : std::next(concept_it);
    }
    return removed;
}

bool same_float(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

void check_decayed(const cortexa::AdjacencyStore& adj, const DecayModel& model) {
    std::size_t entries = 0;
    for (const auto& [from, row] : model) {
        CHECK(adj.is_key(adj.find_name(from)));
        for (const auto& [to, e] : row) {
            const cortexa::ConstEdgeRef entry = adj.find_entry(from, to);
            CHECK(entry);
            if (!entry) continue;
            CHECK(same_float(entry.weight(), e.weight));
            CHECK(entry.latency_tier() == e.tier);
            ++entries;
        }
    }
    CHECK(adj.entry_count() == entries);
    CHECK(adj.node_count() == model.size());
}

void decay_matches_the_model(unsigned seed) {
    std::mt19937 random(seed);
    const float values[] = {0.0f,
                            0.05f,
                            0.1f,
                            0.3f,
                            1.0f,
                            -1.0f,
                            1e30f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    auto pick = [&] { return values[random() % std::size(values)]; };
    auto uniform = [&] { return static_cast<float>(random() % 1000) / 1000.0f; };
    cortexa::AdjacencyStore adj;
    DecayModel model;
    for (int i = 0; i < 400; ++i) {
        // Few concepts, so that some maps pass the size that builds an index.
        const std::string from = "c" + std::to_string(random() % 12);
        const std::string to = "c" + std::to_string(random() % 60);
        cortexa::MemoryEdge fresh;
        fresh.weight = random() % 4 == 0 ? pick() : uniform();
        fresh.salience = random() % 4 == 0 ? pick() : uniform();
        fresh.decay_resistance = random() % 4 == 0 ? pick() : 1.0f + uniform();
        fresh.latency_tier = static_cast<std::uint8_t>(random() % 13);
        fresh.is_landmark = random() % 8 == 0;
        const cortexa::Placement at =
            adj.find_or_insert(from, to, "p" + std::to_string(random() % 3), fresh);
        if (at.created_entry)
            model[from][to] = {fresh.weight, fresh.salience, fresh.decay_resistance,
                               fresh.latency_tier, fresh.is_landmark};
    }
    // A key whose map is already empty, as a document may hold.
    const cortexa::Placement lone = adj.find_or_insert("empty", "gone", "p", {});
    adj.remove_entry(lone.from, lone.position);
    model["empty"];
    check_decayed(adj, model);
    CHECK(adj.consistent());
    const float rates[] = {0.0f, 0.01f, 0.2f, -0.1f, 1.0f, 5.0f};
    for (int pass = 0; pass < 30 && !model.empty(); ++pass) {
        const float rate = pass % 7 == 6 ? pick() : rates[random() % std::size(rates)];
        const std::uint64_t expected = model_decay(model, rate);
        CHECK(cortexa::decay_and_prune(adj, rate) == expected);
        check_decayed(adj, model);
        CHECK(adj.consistent());
    }
    // Names that nothing refers to any more are gone from the table.
    CHECK(adj.find_name("empty") == cortexa::kNoName);
    CHECK(adj.find_name("gone") == cortexa::kNoName);
    for (int i = 0; i < 60; ++i) {
        const std::string name = "c" + std::to_string(i);
        bool referred = model.count(name) != 0;
        for (const auto& [from, row] : model) referred = referred || row.count(name) != 0;
        CHECK((adj.find_name(name) != cortexa::kNoName) == referred);
    }
}

std::vector<cortexa::DecayPath> supported_paths() {
    std::vector<cortexa::DecayPath> paths;
    for (const auto path :
         {cortexa::DecayPath::scalar, cortexa::DecayPath::sse2, cortexa::DecayPath::avx2})
        if (cortexa::decay_path_supported(path)) paths.push_back(path);
    return paths;
}

// The comparisons below hold every path against the plain one, so the list
// they run over must hold every path this processor can take: the plain
// one first, the one the store picks for itself, and SSE2 wherever x86-64
// guarantees it.
void every_decay_path_is_compared() {
    const std::vector<cortexa::DecayPath> paths = supported_paths();
    CHECK(!paths.empty() && paths.front() == cortexa::DecayPath::scalar);
    CHECK(std::find(paths.begin(), paths.end(), cortexa::widest_decay_path()) != paths.end());
#if defined(__x86_64__)
    CHECK(std::find(paths.begin(), paths.end(), cortexa::DecayPath::sse2) != paths.end());
    CHECK(cortexa::decay_path_supported(cortexa::DecayPath::avx2) ==
          (__builtin_cpu_supports("avx2") != 0));
#endif
}

// Every vector path against the plain one, to the bit, on values where a
// lane could part from a scalar: NaN and infinite fields, denormals, signed
// zeros, weights that land on 0.1 exactly, tiers about the removal tier,
// landmarks, and runs of every length so that groups straddle runs and the
// arena ends part way through a group.
void decay_paths_agree(unsigned seed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min() * 3.0f;
    const float weights[] = {0.0f,      -0.0f,  0.1f,  std::nextafter(0.1f, 0.0f),
                             0.2f,      0.15f,  1.0f,  denormal,
                             -denormal, 1e-38f, 0.7f,  nan,
                             inf,       -inf,   -0.5f, 1e30f};
    const float saliences[] = {
        0.1f, std::nextafter(0.1f, 0.0f), 0.0f, -0.0f, 1.0f, 0.5f, denormal, nan, inf, -inf, -1.0f,
        1e30f};
    const float resistances[] = {1.0f, 0.0f, -0.0f, 1.1f, 5.0f, denormal, nan, inf, -1.0f, 1e-30f};
    const std::uint8_t tiers[] = {0, 1, 8, 9, 10, 11, 200, 255};
    // 0.1 - 0.05 and 0.15 - 0.05 sit on either side of 0.1; a rate of 1e-45
    // is a denormal loss.
    const float rates[] = {0.0f, -0.0f, 0.05f, 0.1f, 1e-7f, 1e-45f, -0.1f, 1.0f, inf, nan};
    std::mt19937 random(seed);
    auto pick = [&](const auto& table) { return table[random() % std::size(table)]; };

    const std::vector<cortexa::DecayPath> paths = supported_paths();
    std::vector<cortexa::AdjacencyStore> stores(paths.size());
    // Enough slots that the passes also run their fetching-ahead loops.
    const int concepts = 120;
    for (int from = 0; from < concepts; ++from) {
        // Mostly short runs, and a few that span whole words of the marks
        // pruning keeps, one bit a slot.
        const int length = 1 + static_cast<int>(random() % (from % 10 == 0 ? 150 : 19));
        for (int to = 0; to < length; ++to) {
            cortexa::MemoryEdge fresh;
            fresh.weight = pick(weights);
            fresh.salience = pick(saliences);
            fresh.decay_resistance = pick(resistances);
            fresh.latency_tier = pick(tiers);
            fresh.is_landmark = random() % 6 == 0;
            for (cortexa::AdjacencyStore& adj : stores)
                adj.find_or_insert("c" + std::to_string(from), "n" + std::to_string(to), "p",
                                   fresh);
        }
    }
    for (int pass = 0; pass < 12; ++pass) {
        const float rate = pick(rates);
        std::vector<std::uint64_t> removed;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::uint64_t counted = cortexa::count_faded(stores[i], rate, paths[i]);
            removed.push_back(cortexa::decay_and_prune(stores[i], rate, paths[i]));
            CHECK(counted == removed.back());
            CHECK(stores[i].consistent());
        }
        // The same operations on the same stores leave the same slots, so
        // the state columns must match byte for byte.
        const cortexa::AdjacencyStore& plain = stores[0];
        for (std::size_t i = 1; i < paths.size(); ++i) {
            CHECK(removed[i] == removed[0]);
            CHECK(stores[i].slot_extent() == plain.slot_extent());
            CHECK(stores[i].entry_count() == plain.entry_count());
            CHECK(stores[i].node_count() == plain.node_count());
            if (stores[i].slot_extent() != plain.slot_extent()) continue;
            CHECK(std::memcmp(stores[i].columns().state, plain.columns().state,
                              plain.slot_extent() * sizeof(cortexa::EntryState)) == 0);
        }
    }
}

// Decay states and results that the Python API can only reach through a
// document: resistance 0, tiers placed directly, NaN fields.
void decay_edge_cases() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float weight, salience, resistance;
        std::uint8_t tier;
        bool landmark;
        float rate;
        float weight_after;
        std::uint8_t tier_after;
        bool removed;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 1.0f, 0, false, 0.1f, 0.3f, 0, false},
        {0.5f, 0.05f, 1.0f, 0, false, 0.01f, 0.5f - 0.01f / 0.1f, 0, false},
        {0.12f, 1.0f, 1.0f, 0, false, 0.05f, 0.12f - 0.05f, 1, false},
        {0.0f, 0.5f, 1.0f, 9, false, 0.0f, 0.0f, 10, true},
        {0.0f, 0.5f, 1.0f, 5, false, 0.0f, 0.0f, 6, false},
        {0.0f, 0.5f, 1.0f, 10, true, 1.0f, 0.0f, 10, false},
        {0.5f, 0.5f, 0.0f, 0, false, 0.0f, 0.0f, 1, false},  // 0 / 0
        {nan, 0.5f, 1.0f, 0, false, 0.0f, 0.0f, 1, false},
        {0.5f, 0.5f, nan, 0, false, 0.0f, 0.0f, 1, false},
        {0.05f, 0.5f, 1.0f, 200, false, 0.0f, 0.05f, 200, false},  // above the ceiling: kept
        {0.0f, 0.5f, 1.0f, 200, false, 0.0f, 0.0f, 200, true},
        {0.5f, nan, 1.0f, 0, false, 0.01f, 0.5f - 0.01f / 0.1f, 0, false},
    };
    // Landmark fillers around the case put it at each position of a group
    // of four or eight slots and in the slots past the last full group, on
    // every path this processor can run.
    for (const cortexa::DecayPath path : supported_paths())
        for (const Case& c : cases) {
            for (int lead = 0; lead < 10; ++lead) {
                cortexa::AdjacencyStore adj;
                cortexa::MemoryEdge filler;
                filler.is_landmark = true;
                for (int i = 0; i < lead; ++i)
                    adj.find_or_insert("f" + std::to_string(i), "g", "p", filler);
                cortexa::MemoryEdge fresh;
                fresh.weight = c.weight;
                fresh.salience = c.salience;
                fresh.decay_resistance = c.resistance;
                fresh.latency_tier = c.tier;
                fresh.is_landmark = c.landmark;
                adj.find_or_insert("a", "b", "p", fresh);
                for (int i = 0; i < 2; ++i)
                    adj.find_or_insert("h" + std::to_string(i), "g", "p", filler);
                CHECK(cortexa::count_faded(adj, c.rate, path) == (c.removed ? 1u : 0u));
                CHECK(cortexa::decay_and_prune(adj, c.rate, path) == (c.removed ? 1u : 0u));
                const cortexa::EdgeRef entry = adj.find_entry("a", "b");
                CHECK(static_cast<bool>(entry) == !c.removed);
                CHECK(adj.node_count() == static_cast<std::size_t>(lead + 2 + (c.removed ? 0 : 1)));
                if (entry) {
                    CHECK(entry.weight() == c.weight_after);
                    CHECK(entry.latency_tier() == c.tier_after);
                }
                CHECK(adj.find_entry("h1", "g").weight() == 0.0f);
                CHECK(adj.consistent());
            }
        }
}

void feedback_counters_wrap() {
    cortexa::AdjacencyStore adj;
    cortexa::MemoryEdge fresh;
    fresh.retrieval_count = 0xFFFFFFFFu;
    fresh.useful_count = 0xFFFFFFFFu;
    adj.find_or_insert("a", "b", "p", fresh);
    cortexa::record_feedback(adj, "a", "b", true, 0);
    const cortexa::EdgeRef entry = adj.find_entry("a", "b");
    CHECK(entry.retrieval_count() == 0 && entry.useful_count() == 0);
    cortexa::record_feedback(adj, "b", "a", false, 0);
    CHECK(entry.retrieval_count() == 1 && entry.useful_count() == 0);
}

void nan_fields_meet_their_bounds() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    cortexa::AdjacencyStore adj;
    cortexa::MemoryEdge fresh;
    fresh.weight = nan;
    fresh.decay_resistance = nan;
    adj.find_or_insert("a", "b", "p", fresh);
    adj.find_or_insert("b", "a", "p", fresh);
    adj.find_or_insert("c", "d", "p", fresh);
    cortexa::strengthen_edge(adj, "a", "b", 3601);
    cortexa::EdgeRef entry = adj.find_entry("a", "b");
    CHECK(entry.weight() == 1.0f && entry.decay_resistance() == 5.0f);
    cortexa::record_feedback(adj, "b", "a", false, 0);
    entry = adj.find_entry("b", "a");
    CHECK(entry.weight() == 0.1f && std::isnan(entry.decay_resistance()));
    cortexa::promote_and_strengthen(adj, "c", "d");
    entry = adj.find_entry("c", "d");
    CHECK(entry.weight() == 1.0f && entry.decay_resistance() == 5.0f);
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
        CHECK(adj.is_key(id));
        if (!adj.is_key(id)) continue;
        while (!adj.neighbours(id).empty()) adj.remove_entry(id, adj.neighbours(id).size() - 1);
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
    freed_neighbours_merge_and_lend_their_room();
    for (unsigned seed = 1; seed <= 3; ++seed) name_table_matches_the_model(seed);
    long_names_survive_compaction();
    empty_name_alone_has_a_data_pointer();
    every_decay_path_is_compared();
    decay_edge_cases();
    for (unsigned seed = 1; seed <= 40; ++seed) decay_paths_agree(seed);
    feedback_counters_wrap();
    nan_fields_meet_their_bounds();
    for (unsigned seed = 1; seed <= 50; ++seed) decay_matches_the_model(seed);
    for (unsigned seed = 1; seed <= 20; ++seed) run(seed, 200, 20000);
    for (unsigned seed = 1; seed <= 10; ++seed) bulk_build(seed, 60, 40, 50);
    for (unsigned seed = 1; seed <= 3; ++seed) runs_move_and_compact(seed);
    for (unsigned seed = 1; seed <= 3; ++seed)
        tight_runs_grow_without_compacting_over_and_over(seed);
    return cortexa::testing::finish("store model test");
}
