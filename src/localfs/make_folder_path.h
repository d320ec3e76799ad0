#pragma once

#include <string>

namespace vxa {

// Creates every folder on path, from the left: the part up to each separator,
// then the whole path. Failures (folders that exist, the file system root)
// are ignored.
void MakeFolderPath(const std::string& path);

}  // namespace vxa
