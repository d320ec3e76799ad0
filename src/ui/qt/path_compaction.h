#pragma once
// Shortening a path for display: the end (the file or folder name) is kept,
// the middle gives way to an ellipsis ("..."). Lengths count characters
// (UTF-8 code points), never splitting one.

#include <cstddef>
#include <string>

namespace vxa {

// The path itself when it has at most maxChars characters. Otherwise the
// beginning of the folder part, "...", the separator and the last name; when
// even the last name does not fit, its beginning followed by "...".
std::string compactPath(const std::string& path, size_t maxChars);

}  // namespace vxa
