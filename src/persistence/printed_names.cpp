// Printing every name of a store once as a JSON member name, in byte order.
#include "persistence/printed_names.hpp"

#include "persistence/json/json_text.hpp"
#include "persistence/name_order.hpp"

namespace cortexa {

PrintedNames::PrintedNames(const AdjacencyStore& adj)
    : order_(ids_in_name_order(adj)), places_(order_.size()) {
    for (const NameId id : order_) {
        const std::string_view name = adj.name(id);
        const std::size_t offset = text_.size();
        char* at = text_.room(json_text::max_string_text(name.size()) + 1);
        at = json_text::write_string(at, name);
        *at++ = ':';
        text_.commit(at);
        places_[id] = {offset, text_.size() - offset};
    }
    // copy() reads whole blocks: the last name's may reach past the text.
    std::memset(text_.room(kSlack), 0, kSlack);
}

}  // namespace cortexa
