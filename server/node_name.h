#pragma once
// Names of files and folders: 1 to 255 bytes, not "." or "..", without "/"
// and without control characters, so that a name is always one path
// component on the machines that mirror the tree.

#include <string>

namespace vxa {

bool checkNodeName(const std::string& name, std::string& err);

}  // namespace vxa
