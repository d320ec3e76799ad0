#pragma once
// Finds the update folder of the update account: the first child named
// "KTE" (compared without regard to case) of the first top-level node whose
// node type is 3. Its description is the version that the server offers.

#include <optional>
#include <vector>

#include "engine/update/remote_tree.h"

namespace vxa {

inline constexpr const char* kUpdateFolderName = "KTE";
inline constexpr int32_t kTopLevelNodeType = 3;

// The update folder's own node (as getNode gives it), or nothing when a
// lookup finds nothing. Only the first type-3 node is searched.
std::optional<NodeObject> findUpdateFolder(RemoteTree& tree, const std::vector<NodeObject>& topLevel);

}  // namespace vxa
