/*
 * Walks a server folder depth first. It creates each local folder before listing its server folder
 * and retrieves files straight into it. download carries the depth and the set of folder ids
 * already entered through the whole recursion. The first error is written to err, and false passes
 * unchanged up through every level.
 */
#include "update/folder_downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/paths.h"

namespace vxa {
namespace {

constexpr int32_t kFileNodeType = 1;
constexpr int32_t kFolderNodeType = 2;
constexpr int32_t kPlainFolderNodeType = 0;

bool ensureFolder(const std::string& path, std::string& err) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st {};
  // lstat rather than stat, so an existing symbolic link, even one to a folder, is not taken as
  // the folder. An existing non-folder is reported as ENOTDIR instead of EEXIST.
  if (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  err = "cannot create folder " + path + ": " + std::strerror(errno == EEXIST ? ENOTDIR : errno);
  return false;
}

void setTimesFromNode(const std::string& path, const NodeObject& node) {
  struct timespec times[2];
  // Access and modification time both get the creation date in whole seconds; a failure of
  // utimensat is ignored.
  times[0].tv_sec = times[1].tv_sec = node.creationDate;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

bool download(RemoteTree& tree, int32_t fid, const std::string& localFolder, int depth,
              std::set<int32_t>& visited, std::string& err) {
  // Depth starts at 0, so folders down to 32 levels below the top are followed. A fid met a second
  // time anywhere in the walk fails, which also ends a folder that lists itself.
  if (depth > kMaxDownloadDepth || !visited.insert(fid).second) {
    err = "update folder nested too deeply or listed twice (fid " + std::to_string(fid) + ")";
    return false;
  }
  if (!ensureFolder(localFolder, err)) return false;
  auto children = tree.children(fid);
  if (!children) {
    err = "cannot list server folder " + std::to_string(fid) + ": " + tree.errorText();
    return false;
  }
  for (const auto& child : *children) {
    bool isFolder = child.nodeType == kFolderNodeType || child.nodeType == kPlainFolderNodeType;
    if (!isFolder && child.nodeType != kFileNodeType) continue;
    // Checked before the name is joined to the local path, for folders and files alike.
    if (!isSafeNodeName(child.name)) {
      err = "refused unsafe name \"" + child.name.value_or("") + "\" in the update folder";
      return false;
    }
    const std::string target = joinPath(localFolder, *child.name);
    if (isFolder) {
      if (!download(tree, child.fid, target, depth + 1, visited, err)) return false;
      continue;
    }
    if (!tree.retrieve(child.fid, target)) {
      // Only the partial file is removed; folders and files made earlier stay on disk.
      err = "cannot download " + target + ": " + tree.errorText();
      ::unlink(target.c_str());
      return false;
    }
    // The node's dates are a nicety; a failure to read them is not an
    // incomplete download.
    if (auto node = tree.node(child.fid)) setTimesFromNode(target, *node);
  }
  return true;
}

}  // namespace

bool isSafeNodeName(const std::optional<std::string>& name) {
  if (!name || name->empty() || *name == "." || *name == "..") return false;
  // The length 3 keeps the zero byte in the set, since a plain literal would end at it.
  return name->find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool downloadFolder(RemoteTree& tree, int32_t fid, const std::string& localFolder, std::string& err) {
  std::set<int32_t> visited;
  return download(tree, fid, localFolder, 0, visited, err);
}

}  // namespace vxa
