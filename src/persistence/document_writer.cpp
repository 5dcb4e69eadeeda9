#include "persistence/document_writer.hpp"

#include <algorithm>
#include <vector>

#include "persistence/json_text.hpp"

namespace cortexa {
namespace {

using json_text::append_float;
using json_text::append_string;
using json_text::append_unsigned;

// Member names are compared as bytes: std::string_view compares chars as
// unsigned, so "B" < "a" < "ab" < "é" as UTF-8 demands.
template <class Id, class NameOf>
void sort_by_name(std::vector<Id>& ids, NameOf name_of) {
    std::sort(ids.begin(), ids.end(),
              [&](const Id& a, const Id& b) { return name_of(a) < name_of(b); });
}

void append_edge(std::string& out, const AdjacencyStore& adj, const EdgeHot& edge,
                 const EdgeCold& book) {
    out += "{\"created_at\":";
    append_unsigned(out, book.created_at);
    out += ",\"decay_resistance\":";
    append_float(out, edge.decay_resistance);
    out += edge.is_landmark ? ",\"is_landmark\":true" : ",\"is_landmark\":false";
    out += ",\"last_strengthened\":";
    append_unsigned(out, book.last_strengthened);
    out += ",\"latency_tier\":";
    append_unsigned(out, edge.latency_tier);
    out += ",\"project_id\":";
    append_string(out, adj.name(edge.project_id));
    out += ",\"retrieval_count\":";
    append_unsigned(out, book.retrieval_count);
    out += ",\"salience\":";
    append_float(out, edge.salience);
    out += ",\"useful_count\":";
    append_unsigned(out, book.useful_count);
    out += ",\"weight\":";
    append_float(out, edge.weight);
    out += '}';
}

void append_neighbours(std::string& out, const AdjacencyStore& adj, const NeighbourMap& map,
                       std::vector<std::uint32_t>& order) {
    const auto hot = map.hot();
    const auto cold = map.cold();
    order.resize(map.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    sort_by_name(order, [&](std::uint32_t position) { return adj.name(hot[position].target); });
    out += '{';
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0) out += ',';
        const std::uint32_t position = order[i];
        append_string(out, adj.name(hot[position].target));
        out += ':';
        append_edge(out, adj, hot[position], cold[position]);
    }
    out += '}';
}

}  // namespace

void write_document(const AdjacencyStore& adj, std::string& out) {
    std::vector<NameId> keys;
    keys.reserve(adj.node_count());
    adj.for_each_key([&](NameId id, const NeighbourMap&) { keys.push_back(id); });
    sort_by_name(keys, [&](NameId id) { return adj.name(id); });

    std::vector<std::uint32_t> order;  // reused for every neighbour map
    out += "{\"graph\":{\"adj\":{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += ',';
        append_string(out, adj.name(keys[i]));
        out += ':';
        append_neighbours(out, adj, *adj.neighbours(keys[i]), order);
    }
    out += "}},\"version\":";
    append_unsigned(out, kEngineVersion);
    out += '}';
}

}  // namespace cortexa
