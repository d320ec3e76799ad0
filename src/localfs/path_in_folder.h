#pragma once
// A file's path from its folder and its name.

#include <string>
#include <string_view>

#include "platform/paths.h"

namespace vxa {

// folder, the separator and name, in a string of exactly that length: a
// snapshot keeps its folders' paths as long as it watches the tree, and a
// path grown by appending would keep up to twice the room it needs.
inline std::string PathInFolder(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).append(1, kPathSeparator).append(name);
  return path;
}

}  // namespace vxa
