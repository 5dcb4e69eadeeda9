// Operations that move the whole graph to and from its document.
#include <string>

#include "binding/operations.hpp"
#include "persistence/document_writer.hpp"

namespace cortexa::binding::operations {

PyObject* to_json_str(AdjacencyStore* adj, const BoundArguments&) {
    std::string text;
    text.reserve(128);
    write_document(*adj, text);
    return to_python(std::string_view(text));
}

}  // namespace cortexa::binding::operations
