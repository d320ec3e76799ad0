/*
 * Finds the update folder in two lookups. The first is the first top-level node of type
 * kTopLevelNodeType; the second is the first named child of that node matching kUpdateFolderName
 * without regard to case, fetched again whole through tree.node.
 */
#include "engine/update/update_folder_finder.h"

#include <strings.h>

namespace vxa {

std::optional<NodeObject> findUpdateFolder(RemoteTree& tree, const std::vector<NodeObject>& topLevel) {
  const NodeObject* top = nullptr;
  for (const auto& node : topLevel) {
    if (node.nodeType == kTopLevelNodeType) {
      top = &node;
      break;
    }
  }
  if (!top) return std::nullopt;

  auto children = tree.children(top->fid);
  if (!children) return std::nullopt;
  for (const auto& child : *children) {
    if (child.name && strcasecmp(child.name->c_str(), kUpdateFolderName) == 0) {
      return tree.node(child.fid);
    }
  }
  return std::nullopt;
}

}  // namespace vxa
