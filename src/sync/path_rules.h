#pragma once
// Where one local path lies relative to another: beneath a folder means
// starting with the folder followed by the separator, byte for byte.

#include <string>

#include "platform/paths.h"

namespace vxa {

inline bool IsBeneath(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path[folder.size()] == kPathSeparator &&
         path.compare(0, folder.size(), folder) == 0;
}

inline bool IsAtOrBeneath(const std::string& path, const std::string& folder) {
  return path == folder || IsBeneath(path, folder);
}

// path with its leading folder `from` replaced by `to` (path at or beneath from).
inline std::string Rebase(const std::string& path, const std::string& from, const std::string& to) {
  return to + path.substr(from.size());
}

}  // namespace vxa
