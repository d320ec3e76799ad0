#pragma once
// Downloads a server folder, recursively, into a local folder: folders (node
// types 2 and 0) become local folders, files (node type 1) are retrieved and
// get the node's creation date as their access and modification times; other
// node types are skipped.
//
// The download is all or nothing as far as the caller is concerned: it
// stops at the first child that cannot be listed, named safely or retrieved
// completely and reports false, so that an incomplete update is never
// installed. A file whose retrieval failed is removed again.

#include <cstdint>
#include <optional>
#include <string>

#include "update/remote_tree.h"

namespace vxa {

// Deepest folder nesting followed; deeper trees (or a folder that lists
// itself) fail the download.
inline constexpr int kMaxDownloadDepth = 32;

// A server name that may become one local file or folder name: present, not
// empty, not "." or "..", without a path separator ("/" or "\") or a zero byte.
bool isSafeNodeName(const std::optional<std::string>& name);

// New folders are created with mode 0700. err says what failed.
bool downloadFolder(RemoteTree& tree, int32_t fid, const std::string& localFolder, std::string& err);

}  // namespace vxa
