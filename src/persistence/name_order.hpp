// Every name id of a store in byte order of the names: the order of a document's members.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "store/adjacency_store.hpp"

namespace cortexa {

// Every name id of a store, sorted by the bytes of its name (compared as
// unsigned bytes, a name that is a prefix of another first: "B" < "a" <
// "ab" < "é"). Names are compared eight bytes at a time as integers, so most
// comparisons are one integer compare and each name's bytes are read once
// per eight of its bytes, not once per comparison.
//
// Ids that name nothing at the moment (freed slots of the name table) are
// included: they read as empty names and are never printed.
std::vector<NameId> ids_in_name_order(const AdjacencyStore& adj);

}  // namespace cortexa
