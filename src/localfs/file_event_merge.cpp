#include "localfs/file_event_merge.h"

#include <iterator>

#include "platform/paths.h"

namespace vxa {
namespace {

bool isBeneath(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path[folder.size()] == kPathSeparator &&
         path.compare(0, folder.size(), folder) == 0;
}

bool isAtOrBeneath(const std::string& path, const std::string& folder) {
  return path == folder || isBeneath(path, folder);
}

int mergeRemoveFolder(FileEventList& queue, FileEvent event) {
  bool keep = true;
  std::string movedFrom;  // where a pending move took the folder from
  for (auto it = queue.begin(); it != queue.end();) {
    if (!isAtOrBeneath(it->path, event.path)) {
      ++it;
      continue;
    }
    // A folder added and removed before anything was sent leaves no trace.
    if (it->path == event.path && it->kind == FileEventKind::AddFolder) keep = false;
    const bool folderMove = it->kind == FileEventKind::MoveFolder || it->kind == FileEventKind::RenameFolder;
    if (it->path == event.path && folderMove && movedFrom.empty()) movedFrom = it->secondPath;
    it = queue.erase(it);
  }
  // A folder moved and then removed before the move was sent is removed
  // where the server still has it.
  if (!movedFrom.empty()) event.path = movedFrom;
  if (keep) queue.push_back(std::move(event));
  return MergeResult::Rewrite;
}

int mergeFolderMove(FileEventList& queue, FileEvent event) {
  const std::string& newPath = event.path;
  const std::string& oldPath = event.secondPath;
  const std::string newParent = parentPath(newPath);
  bool keep = true;
  bool found = false;
  auto insertAt = queue.end();
  auto parentEntry = queue.end();
  auto pendingAdd = queue.end();  // the folder's own pending creation
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (!isAtOrBeneath(it->path, oldPath)) {
      if (it->path == newParent && it->kind == FileEventKind::AddFolder) parentEntry = it;
      continue;
    }
    // The folder itself still waits to be created: it will be created at once
    // under its new path.
    if (keep && it->path == oldPath && it->kind == FileEventKind::AddFolder) {
      keep = false;
      pendingAdd = it;
    }
    if (!found && it->path != oldPath) {
      insertAt = it;
      found = true;
    }
    it->path = it->path == oldPath ? newPath : newPath + it->path.substr(oldPath.size());
  }
  // The move goes before the first pending event inside the old folder.
  auto inserted = queue.end();
  if (keep) inserted = queue.insert(insertAt, event);
  // Events sent after the move find what they started from at its new place.
  for (auto it = insertAt; it != queue.end(); ++it)
    if (!it->secondPath.empty() && isAtOrBeneath(it->secondPath, oldPath))
      it->secondPath = newPath + it->secondPath.substr(oldPath.size());
  // The pending creation of the target's parent goes before the move (or
  // before the folder's own pending creation), unless it is there already:
  // moving it later would put it behind what was added inside it.
  const auto anchor = keep ? inserted : pendingAdd;
  if (parentEntry != queue.end() && anchor != queue.end()) {
    for (auto it = std::next(anchor); it != queue.end(); ++it) {
      if (it != parentEntry) continue;
      queue.splice(anchor, queue, parentEntry);
      break;
    }
  }
  return MergeResult::Rewrite;
}

// The first rule of the table that applies to (queued X, new E) acts and
// gives the result; -1 when none applies.
int applyRule(FileEventList& queue, FileEventList::iterator x, FileEvent& e) {
  const std::string& p = e.path;
  const std::string& q = e.secondPath;
  const bool fileMoveOrRename = e.kind == FileEventKind::MoveFile || e.kind == FileEventKind::RenameFile;
  switch (x->kind) {
    case FileEventKind::AddFile:
    case FileEventKind::AddFolder:
      if (e.kind == FileEventKind::RemoveFile && x->path == p) {
        queue.erase(x);
        return MergeResult::Rewrite;
      }
      if (x->kind == FileEventKind::AddFile && e.kind == FileEventKind::PublishFile && x->path == p)
        return MergeResult::Absorbed;  // the pending add sends the current content
      if (fileMoveOrRename && x->path == q) {
        if (x->kind == FileEventKind::AddFolder) {
          x->path = p;
        } else {
          queue.erase(x);
          queue.push_back(FileEvent{p, {}, FileEventKind::AddFile});
        }
        return MergeResult::Rewrite;
      }
      return -1;
    case FileEventKind::RemoveFile:
      if (e.kind == FileEventKind::AddFile && x->path == p) {
        x->kind = FileEventKind::PublishFile;
        return MergeResult::Rewrite;
      }
      return -1;
    case FileEventKind::RemoveFolder:
      if (e.kind == FileEventKind::AddFolder && x->path == p) {
        queue.erase(x);
        return MergeResult::Rewrite;
      }
      return -1;
    case FileEventKind::PublishFile:
      if (x->path != p && (q.empty() || x->path != q)) return -1;
      if (e.kind == FileEventKind::RemoveFile) {
        queue.erase(x);
        queue.push_back(std::move(e));
        return MergeResult::Rewrite;
      }
      if (e.kind == FileEventKind::PublishFile) return MergeResult::Absorbed;
      if (fileMoveOrRename) {
        // The move goes first and the publish follows the file to where it
        // is now.
        if (x->path == q) x->path = p;
        queue.insert(x, std::move(e));
        return MergeResult::Rewrite;
      }
      return -1;
    case FileEventKind::MoveFile:
    case FileEventKind::RenameFile:
      if (e.kind == FileEventKind::RemoveFile && x->path == p) {
        // Moved and then removed before the move was sent: removed where
        // the server still has it; changes of its content in between go too.
        const std::string from = x->secondPath;
        for (auto it = std::next(x); it != queue.end();)
          it = it->path == p && it->kind == FileEventKind::PublishFile ? queue.erase(it) : std::next(it);
        *x = FileEvent{from, {}, FileEventKind::RemoveFile};
        return MergeResult::Rewrite;
      }
      return -1;
    default:
      return -1;  // folder moves and not-ready files never absorb anything
  }
}

}  // namespace

int MergeFileEvent(FileEventList& queue, FileEvent event) {
  switch (event.kind) {
    case FileEventKind::RemoveFolder: return mergeRemoveFolder(queue, std::move(event));
    case FileEventKind::MoveFolder:
    case FileEventKind::RenameFolder: return mergeFolderMove(queue, std::move(event));
    default: break;
  }
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    const int result = applyRule(queue, it, event);
    if (result >= 0) return result;
  }
  queue.push_back(std::move(event));
  return MergeResult::Appended;
}

}  // namespace vxa
