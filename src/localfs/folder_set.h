#pragma once
// A set of folder paths that answers "which of them does this path lie
// beneath" (path starts with the folder followed by the separator) in a few
// lookups, however many folders the set holds.

#include <set>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace vxa {

class FolderSet {
 public:
  void add(std::string folder) { set_.insert(std::move(folder)); }
  bool contains(std::string_view folder) const { return set_.find(folder) != set_.end(); }
  bool empty() const { return set_.empty(); }

  // The deepest folder of the set that path lies beneath; nullptr when none.
  const std::string* containing(std::string_view path) const {
    if (set_.empty()) return nullptr;
    for (size_t pos = path.rfind(kPathSeparator); pos != std::string_view::npos && pos > 0;
         pos = path.rfind(kPathSeparator, pos - 1)) {
      auto it = set_.find(path.substr(0, pos));
      if (it != set_.end()) return &*it;
    }
    return nullptr;
  }
  bool covers(std::string_view path) const { return containing(path) != nullptr; }

 private:
  std::set<std::string, std::less<>> set_;
};

}  // namespace vxa
