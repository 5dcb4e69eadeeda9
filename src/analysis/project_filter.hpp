// The project test of every query: an entry's project, or the shared "Global".
#pragma once

#include <string_view>

#include "store/adjacency_store.hpp"

namespace cortexa {

// The project every project sees.
inline constexpr std::string_view kSharedProject = "Global";

// The project test of the queries: an entry qualifies for a project when its
// project is that one or the shared project. Both names are looked up once,
// so the test per entry compares two ids; a name that the store does not
// hold has no id and matches no entry.
class ProjectFilter {
public:
    ProjectFilter(const AdjacencyStore& adj, std::string_view project) noexcept
        : requested_(adj.find_name(project)), shared_(adj.find_name(kSharedProject)) {}

    bool admits(NameId project_id) const noexcept {
        return project_id == requested_ || project_id == shared_;
    }

private:
    NameId requested_;
    NameId shared_;
};

}  // namespace cortexa
