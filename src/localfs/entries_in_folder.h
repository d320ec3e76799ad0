#pragma once
// The entries of a path-keyed map (a snapshot's folders) that lie
// directly in one folder.

#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace vxa {

// The entries directly in folder, in key order, as iterators into m; the
// entries of each subfolder are stepped over at once (the separator's
// successor sorts right after all of them).
template <typename Map>
std::vector<decltype(std::declval<Map&>().begin())> EntriesInFolder(Map& m, const std::string& folder) {
  const std::string prefix = folder + kPathSeparator;
  std::vector<decltype(m.begin())> out;
  auto it = m.lower_bound(prefix);
  while (it != m.end() && it->first.compare(0, prefix.size(), prefix) == 0) {
    const auto cut = it->first.find(kPathSeparator, prefix.size());
    if (cut == std::string::npos) {
      out.push_back(it++);
      continue;
    }
    it = m.lower_bound(it->first.substr(0, cut) + static_cast<char>(kPathSeparator + 1));
  }
  return out;
}

}  // namespace vxa
