// The key of a new graph's string hash.
#pragma once

#include "store/siphash.hpp"

namespace cortexa {

// Key for a new graph's string hash. Each thread draws one random key from the
// operating system on first use; every later call on that thread returns the
// current key and then advances it, so no two graphs share a key and the
// system's generator is read once per thread, not once per graph.
HashKey next_hash_key();

}  // namespace cortexa
