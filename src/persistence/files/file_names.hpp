// The directory and last part of a path.
#pragma once

#include <string>

namespace cortexa {

// The directory part of `path` ("." when there is none).
inline std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The last part of `path`, after its last slash.
inline std::string base_name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace cortexa
