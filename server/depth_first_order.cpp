#include "server/depth_first_order.h"

#include <algorithm>
#include <utility>

namespace vxa {

std::vector<NodeRecord> DepthFirstBelow(std::vector<NodeRecord> rows, int32_t top) {
  // The children of a folder are one run of rows, found by binary search.
  auto childrenOf = [&rows](int32_t parent) {
    auto first = std::lower_bound(rows.begin(), rows.end(), parent,
                                  [](const NodeRecord& r, int32_t p) { return r.parentFid < p; });
    auto last = std::find_if(first, rows.end(), [parent](const NodeRecord& r) { return r.parentFid != parent; });
    return std::pair(static_cast<std::size_t>(first - rows.begin()), static_cast<std::size_t>(last - rows.begin()));
  };
  std::vector<NodeRecord> out;
  out.reserve(rows.size());
  std::vector<bool> taken(rows.size(), false);
  // Each level: the next child to give and the end of its run.
  std::vector<std::pair<std::size_t, std::size_t>> stack{childrenOf(top)};
  while (!stack.empty()) {
    auto& [next, end] = stack.back();
    if (next == end) {
      stack.pop_back();
      continue;
    }
    const std::size_t row = next++;
    if (taken[row]) continue;
    taken[row] = true;
    const int32_t fid = rows[row].fid;
    out.push_back(std::move(rows[row]));
    stack.push_back(childrenOf(fid));
  }
  return out;
}

}  // namespace vxa
