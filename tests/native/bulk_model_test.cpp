// Randomised check of bulk input: a batch of rows leaves the store exactly
// as add_association row by row does, and a batch taken back leaves it
// exactly as before, every invariant of the store (reference counts, free
// names, position indexes) holding.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "checks.hpp"
#include "persistence/document_writer.hpp"
#include "store/adjacency_store.hpp"
#include "store/bulk_upsert.hpp"
#include "store/upsert.hpp"

namespace {

std::string document(const cortexa::AdjacencyStore& adj) {
    cortexa::TextBuffer text;
    cortexa::write_document(adj, text);
    return std::string(text.view());
}

void batches_match_rows_one_by_one(unsigned seed) {
    std::mt19937 random(seed);
    cortexa::AdjacencyStore bulk, single;
    std::vector<std::string> texts;  // the rows' names live here
    for (int round = 0; round < 40; ++round) {
        const auto count = static_cast<std::size_t>(random() % 200);
        texts.clear();
        texts.reserve(3 * count);
        std::vector<cortexa::AssociationRow> rows(count);
        for (auto& row : rows) {
            // Few hubs with long runs, many leaves, names also as projects.
            texts.push_back(random() % 3 ? "hub" + std::to_string(random() % 4)
                                         : "n" + std::to_string(random() % 300));
            texts.push_back(random() % 20 ? "n" + std::to_string(random() % 300) : texts.back());
            texts.push_back("p" + std::to_string(random() % 3));
            row.a = texts[texts.size() - 3];
            row.b = texts[texts.size() - 2];
            row.values = {texts.back(), static_cast<float>(random() % 100) / 100.0f, random() % 5,
                          static_cast<float>(random() % 10) / 10.0f, random() % 7 == 0};
        }
        const std::string before = document(bulk);
        cortexa::AssociationBatch batch(bulk);
        for (std::size_t start = 0; start < rows.size(); start += 16)
            batch.add(
                std::span(rows).subspan(start, std::min<std::size_t>(16, rows.size() - start)));
        if (random() % 3 == 0) {
            batch.rollback();
            CHECK(document(bulk) == before);
        } else {
            for (const auto& row : rows) cortexa::add_association(single, row.a, row.b, row.values);
            CHECK(document(bulk) == document(single));
        }
        CHECK(bulk.consistent());
        CHECK(bulk.node_count() == single.node_count());
        CHECK(bulk.entry_count() == single.entry_count());
    }
}

}  // namespace

int main() {
    for (unsigned seed = 1; seed <= 20; ++seed) batches_match_rows_one_by_one(seed);
    return cortexa::testing::finish("bulk model test");
}
