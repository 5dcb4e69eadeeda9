// Checks shared by the native test programs: a CHECK that counts failures and goes on, the end of
// a program, and the comparison of a store with a plain model of its entries.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/adjacency_store.hpp"

namespace cortexa::testing {

inline int failures = 0;

// Counts a failure that has been reported; stops after 20, past which they only repeat, so that
// one run shows every different failure without burying it.
inline void count_failure() {
    if (++failures > 20) std::exit(1);
}

// Reports that `what` went wrong on `input` and goes on, as CHECK does: for checks over many
// generated inputs, where the input tells more than the line of the check.
inline void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(input.size()), input.data());
    count_failure();
}

// The exit status of a test program: the failures counted, or that `program` passed.
inline int finish(const char* program) {
    if (failures != 0) {
        std::fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    std::printf("%s: passed\n", program);
    return 0;
}

}  // namespace cortexa::testing

// Reports a condition that does not hold and goes on.
#define CHECK(condition)                                                                       \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            ::cortexa::testing::count_failure();                                               \
        }                                                                                      \
    } while (0)

namespace cortexa::testing {

// Checks that `adj` holds exactly the keys and entries of `model` (concept -> neighbour ->
// value), each entry as `matches(entry, value)` says, and that every invariant of the store holds.
template <class Model, class Matches>
void check_matches_model(const AdjacencyStore& adj, const Model& model, Matches matches) {
    std::size_t entries = 0;
    for (const auto& [from, row] : model) {
        CHECK(adj.is_key(adj.find_name(from)));
        for (const auto& [to, value] : row) {
            const ConstEdgeRef entry = adj.find_entry(from, to);
            CHECK(entry);
            if (entry) CHECK(matches(entry, value));
            ++entries;
        }
    }
    CHECK(adj.entry_count() == entries);
    std::size_t keys = 0;
    adj.for_each_key([&](NameId id, const EntryRun& run) {
        ++keys;
        const auto row = model.find(std::string(adj.name(id)));
        CHECK(row != model.end());
        if (row != model.end()) CHECK(run.size() == row->second.size());
    });
    CHECK(keys == model.size());
    CHECK(adj.node_count() == model.size());
    CHECK(adj.consistent());
}

}  // namespace cortexa::testing
