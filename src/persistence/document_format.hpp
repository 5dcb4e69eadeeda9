// The document's version and nesting limit, shared by the writer and the readers.
#pragma once

// The limits of the graph document that its writer and its readers share.
#include <cstddef>
#include <cstdint>

namespace cortexa {

// The version this engine writes and the newest it reads.
inline constexpr std::uint32_t kEngineVersion = 2;

// Deeper nesting of arrays and objects than this is refused: it bounds the
// parser's stack and every recursive walk over a parsed tree.
inline constexpr std::size_t kMaxNesting = 127;

}  // namespace cortexa
