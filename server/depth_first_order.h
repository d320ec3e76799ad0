#pragma once
// Orders an account's nodes as a node list answer gives a tree: every node
// after its parent, siblings (each with its subtree) in name order.

#include <cstdint>
#include <vector>

#include "server/node_store.h"

namespace vxa {

// rows: nodes sorted by parent FID, then by name in byte order (the order
// of the nodes' unique index). Returns the nodes beneath top (0: every node
// with parent 0 and beneath), depth first; rows not beneath top are left
// out. A node met a second time (a loop in a damaged tree) is left out.
std::vector<NodeRecord> DepthFirstBelow(std::vector<NodeRecord> rows, int32_t top);

}  // namespace vxa
