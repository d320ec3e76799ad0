#pragma once
// Whether a folder may become the new home directory. A home directory
// inside the program's install folder, or inside the current home directory
// (whose contents the engine moves into the new one at its next start), would
// have the engine move or sync a folder into itself, so those are refused.

#include <optional>
#include <string>

namespace vxa {

// True when path is folder itself or lies below it. Both are compared as
// absolute paths with symbolic links of existing parts resolved.
bool isSameOrInside(const std::string& path, const std::string& folder);

// Why chosen cannot be the home directory, or nothing when it can. The same
// folder as the current home directory is allowed (nothing changes).
std::optional<std::string> homeDirectoryRefusal(const std::string& chosen, const std::string& currentHome,
                                                const std::string& installDir);

}  // namespace vxa
