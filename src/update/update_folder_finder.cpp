/*
 * Walks two levels of the remote tree: it takes the first top-level node of type 3 and lists that
 * node's children once. From them it takes the update folder and the signature file node, and
 * fetches the folder again by node for its description. A failed listing or lookup gives nothing;
 * a missing signature file does not.
 */
#include "update/update_folder_finder.h"

#include <strings.h>

#include "update/signature/update_signature_file.h"

namespace vxa {
namespace {

constexpr int32_t kFileNodeType = 1;

}  // namespace

std::optional<UpdateFolderNodes> findUpdateFolder(RemoteTree& tree,
                                                  const std::vector<NodeObject>& topLevel) {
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
  std::optional<NodeObject> folder, signature;
  for (const auto& child : *children) {
    // A child without a name can match neither the update folder nor the signature file.
    if (!child.name) continue;
    // The folder name is matched without regard to case, the signature name exactly and only for
    // file nodes; the first match of each wins.
    if (!folder && strcasecmp(child.name->c_str(), kUpdateFolderName) == 0) {
      // The listing's entry is replaced by getNode's answer, which is where the version
      // description is later read from.
      folder = tree.node(child.fid);
      if (!folder) return std::nullopt;
    } else if (!signature && child.nodeType == kFileNodeType &&
               *child.name == kUpdateSignatureFileName) {
      signature = child;
    }
  }
  if (!folder) return std::nullopt;
  return UpdateFolderNodes{std::move(*folder), std::move(signature)};
}

}  // namespace vxa
