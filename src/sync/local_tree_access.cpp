/*
 * Wraps each use of LocalTree, the suppressed-path set and the event queue in the recursive queue
 * lock, one operation per lock. The FID functions keep the path-to-FID and FID-to-path maps in
 * step. EditQueuedEvents rewrites the queue file and reloads it instead of editing in memory.
 */
#include "sync/local_tree_access.h"

#include "localfs/file_event_file.h"
#include "localfs/file_event_queue.h"
#include "localfs/folder_scanner.h"
#include "localfs/queue_lock.h"
#include "localfs/suppressed_paths.h"
#include "platform/paths.h"

namespace vxa {
namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

FID LookUpFid(const std::string& path) {
  Lock lock(queueLock());
  return localTree().FidOf(path);
}

void StoreFid(const std::string& path, FID fid) {
  Lock lock(queueLock());
  LocalTree& tree = localTree();
  tree.FidOf(path) = fid;
  tree.FidOf(path);  // brings the reverse map up to date
}

std::optional<std::string> PathOfFid(FID fid) {
  Lock lock(queueLock());
  LocalTree& tree = localTree();
  auto it = tree.FindByFid(fid);
  // Nothing unless the entry found has a non-empty path and still holds fid.
  if (it == tree.end() || it->first.empty() || it->second != fid) return std::nullopt;
  return it->first;
}

void ErasePathFromTree(const std::string& path) {
  Lock lock(queueLock());
  localTree().ErasePath(path);
}

void EraseFidFromTree(FID fid) {
  Lock lock(queueLock());
  localTree().EraseFid(fid);
}

void RenamePathInTree(const std::string& oldPath, const std::string& newPath) {
  Lock lock(queueLock());
  LocalTree& tree = localTree();
  const auto old = tree.forward().find(oldPath);
  // A positive FID means a known server item: the tree's own rename moves it and what lies
  // beneath.
  if (old != tree.forward().end() && old->second > 0) {
    tree.RenamePath(oldPath, newPath);
    return;
  }
  // The old path has no server item (a folder rename already carried it over
  // at queue time, or it was never known): entries left beneath it move, and
  // the new path keeps its FID rather than taking a 0.
  if (old != tree.forward().end()) tree.FidMap::ErasePath(oldPath);
  // The separator keeps "/h/ab" from counting as beneath "/h/a".
  const std::string prefix = oldPath + kPathSeparator;
  std::vector<std::string> beneath;
  for (auto it = tree.forward().lower_bound(prefix);
       it != tree.forward().end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    beneath.push_back(it->first);
  for (const std::string& p : beneath) tree.FidMap::RenamePath(p, newPath + p.substr(oldPath.size()));
}

void SuppressPath(const std::string& path) {
  Lock lock(queueLock());
  suppressedPaths().insert(path);
}

void SuppressTree(const std::string& folder, bool includeFolder) {
  Lock lock(queueLock());
  ListTree(suppressedPaths(), folder, includeFolder);
}

void UnsuppressTree(const std::string& path) {
  Lock lock(queueLock());
  SuppressedPaths& set = suppressedPaths();
  set.erase(path);
  const std::string prefix = path + kPathSeparator;
  // erase returns the next element, so the loop removes a run of entries under the prefix.
  for (auto it = set.lower_bound(prefix); it != set.end() && it->compare(0, prefix.size(), prefix) == 0;)
    it = set.erase(it);
}

bool QueueHasEventFor(const std::string& path) { return QueuedKindFor(path).has_value(); }

std::optional<int32_t> QueuedKindFor(const std::string& path) {
  Lock lock(queueLock());
  // namesPath is checked before the events are scanned one by one.
  if (!fileEventQueue().namesPath(path)) return std::nullopt;
  for (const FileEvent& e : fileEventQueue().events())
    if (e.path == path) return e.kind;
  return std::nullopt;
}

bool EditQueuedEvents(const std::function<void(FileEventList&)>& edit) {
  Lock lock(queueLock());
  FileEventQueue& queue = fileEventQueue();
  const std::string file = queue.queueFile();
  if (file.empty()) return false;
  const std::vector<FileEvent> current = queue.events();
  FileEventList list(current.begin(), current.end());
  edit(list);
  // When saving fails the queue in memory is left as it was; on success it is cleared and loaded
  // from the rewritten file, so memory and file agree.
  if (!SaveFileEvents(file, list)) return false;
  queue.clear();
  queue.load();
  queue.writeChangeCount();
  return true;
}

bool IsBeneath(const std::string& path, const std::string& folder) {
  // Example with folder "/h/a": "/h/a/x" is beneath; "/h/a", "/h/a/" and "/h/ab" are not.
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == kPathSeparator;
}

}  // namespace vxa
