// The wording of the readers' outcomes.
#include "persistence/reading.hpp"

#include <string>

#include "persistence/document_format.hpp"

namespace cortexa {

// Builds a syntax-stage fault with no store, worded by describe_syntax_fault from the text, the
// nesting limit and where and why the parser stopped.
ReadResult syntax_fault(std::string_view text, const ParseStop& stop, PassedText passed) {
    return ReadResult{nullptr,
                      {ReadStage::syntax, describe_syntax_fault(text, kMaxNesting, stop, passed)}};
}

// Builds a version-stage fault with no store; a version of 7 against an engine of 5 reads "Graph
// v7 is newer than engine v5. Please update."
ReadResult newer_version(std::uint32_t version) {
    return ReadResult{
        nullptr,
        {ReadStage::version, "Graph v" + std::to_string(version) + " is newer than engine v" +
                                 std::to_string(kEngineVersion) + ". Please update."}};
}

}  // namespace cortexa
