#pragma once
// Finds the update folder of the update account: the first child named
// "KTE" (compared without regard to case) of the first top-level node whose
// node type is 3. Its description is the version that the server offers.
// Beside it, in the same folder, lies the update's signature file "KTE.sig"
// (a file node of exactly that name).

#include <optional>
#include <vector>

#include "update/remote_tree.h"

namespace vxa {

inline constexpr const char* kUpdateFolderName = "KTE";
inline constexpr int32_t kTopLevelNodeType = 3;

struct UpdateFolderNodes {
  NodeObject folder;  // the update folder's own node, as getNode gives it
  std::optional<NodeObject> signature;  // the signature file's node; none when missing
};

// The update folder and its signature file, or nothing when a lookup finds
// no update folder. Only the first type-3 node is searched.
std::optional<UpdateFolderNodes> findUpdateFolder(RemoteTree& tree,
                                                  const std::vector<NodeObject>& topLevel);

}  // namespace vxa
