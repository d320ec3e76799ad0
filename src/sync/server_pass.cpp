#include "sync/server_pass.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include "localfs/busy_paths.h"
#include "localfs/change_watcher.h"
#include "localfs/file_event_queue.h"
#include "localfs/file_event_sink.h"
#include "localfs/queue_lock.h"
#include "localfs/suppressed_paths.h"
#include "platform/directory_reader.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"
#include "platform/trash.h"
#include "platform/tree_move.h"
#include "siteapi/site_api_client.h"
#include "sync/activity_log.h"
#include "sync/ensure_logged_in.h"
#include "sync/local_name.h"
#include "sync/local_tree_access.h"
#include "sync/send_file_event.h"
#include "sync/sync_session.h"
#include "ui/home_folder.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

constexpr int kPieceSize = 1500;
constexpr int32_t kFileNode = 1;
constexpr const char* kUnaccountedFile = "Status*Deleting file %s, unaccounted for file";

bool isFolderNode(const NodeObject& node) { return node.nodeType == 0 || node.nodeType == 2; }

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The local items of one folder that the pass compares with the server:
// everything but "~" names, system and temporary entries and "desktop.ini".
void listFolder(const std::string& folder, std::set<std::string>& files,
                std::set<std::string>& folders) {
  DirectoryReader reader(folder);
  if (!reader.isOpen()) return;
  DirectoryEntry entry;
  while (reader.next(entry)) {
    const std::string& name = entry.name;
    if (name == "." || name == ".." || name.front() == '~') continue;
    if (entry.attributes & (kFileAttributeSystem | kFileAttributeTemporary)) continue;
    if (::strcasecmp(name.c_str(), "desktop.ini") == 0) continue;
    (entry.attributes & kFileAttributeDirectory ? folders : files).insert(joinPath(folder, name));
  }
}

void setTimes(const std::string& path, int32_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}


}  // namespace

ServerPass::ServerPass(SyncSession& session) : session_(session), client_(*session.syncClient) {}

void ApplyServerChanges(bool force, SyncSession& session) {
  if (!session.syncClient) return;
  ServerPass(session).applyServerChanges(force);
}

bool ServerPass::applyServerChanges(bool force) {
  if (!EnsureLoggedIn(client_, session_)) return false;
  UserInterface& ui = session_.ui();
  ui.setTrayState(TrayState::ServerSync);
  ui.setToolTip("Synchronizing with Server");

  const FID root = session_.rootFid.load();
  auto nodes = root > 0 ? client_.getDescendantNodes(root) : std::nullopt;
  if (!nodes) {
    ui.setTrayState(TrayState::Idle);
    ui.setToolTip("Sync Engine Idle");
    return false;
  }
  nodes_ = std::move(*nodes);
  children_.clear();
  for (const NodeObject& node : nodes_) {
    if (node.fid == -1) continue;  // the end record
    children_[node.parentFID].push_back(&node);
  }

  const std::string& home = session_.homeDir();
  if (!pathExists(home)) customiseHomeFolder(home);
  applyServerFolder(home, root, force);

  settleLocalChanges();
  scanIdleEvent().wait();
  {
    std::lock_guard<std::recursive_mutex> lock(queueLock());
    suppressedPaths().clear();
  }
  nodes_.clear();
  children_.clear();
  return true;
}

void ServerPass::applyServerFolder(const std::string& folder, FID fid, bool force) {
  std::set<std::string> files, folders;
  listFolder(folder, files, folders);

  if (!fileEventQueue().namesPath(folder)) {
    StoreFid(folder, fid);
    if (!pathExists(folder)) {
      // Suppressed before it appears, so the watcher never reports it back.
      SuppressPath(folder);
      ::mkdir(folder.c_str(), 0755);
      noteLocalChange();
      setFileAttributes(folder, kFileAttributeNormal);
    }
  }

  const auto found = children_.find(fid);
  if (found != children_.end()) {
    for (const NodeObject* node : found->second) {
      const auto name = SafeLocalName(node->name.value_or(""));
      if (!name) {
        LogActivity(FormatStatus("Status*Skipping server item %s, unusable local name|FID*%d",
                                 StatusText(node->name.value_or("")).c_str(), node->fid),
                    0);
        continue;
      }
      const std::string path = joinPath(folder, *name);
      if (isFolderNode(*node)) {
        folders.erase(path);
        applyServerFolder(path, node->fid, force);
      } else if (node->nodeType == kFileNode) {
        StoreFid(path, node->fid);
        files.erase(path);
        if (!node->upToDate || force) retrieveFile(path, *node);
      }
    }
  }

  if (files.empty() && folders.empty()) return;  // nothing local to judge
  // Changes the scanner is still working on reach the queue before the
  // leftovers are judged.
  scanIdleEvent().wait();
  for (const std::string& path : files) handleLeftoverFile(path);
  for (const std::string& path : folders) handleLeftoverFolder(path);
}

void ServerPass::retrieveFile(const std::string& path, const NodeObject& node) {
  const std::string name = leafName(path);
  const auto queued = QueuedKindFor(path);
  if (queued && (*queued == FileEventKind::AddFile || *queued == FileEventKind::PublishFile) &&
      isRegularFile(path)) {
    keepConflictCopy(path);
  }

  if (changeWatcher().WatcherState() == ChangeWatcher::kRunning) SuppressPath(path);
  UserInterface& ui = session_.ui();
  ui.setToolTip(FormatStatus("Downloading %.46s", name.c_str()));
  LogActivity(FormatStatus("Status*Retrieving %s|FID*%d", StatusText(name).c_str(), node.fid), 0);
  busyPaths().SetBusy(path, true);
  const bool existed = pathExists(path);

  // The download lands under a staging name and replaces the file only when
  // complete, so a failed transfer never leaves a truncated file behind.
  const std::string staging = joinPath(parentPath(path), DownloadStagingName(name));
  bool ok = client_.retrieveFile(0, node.fid, staging, [&ui](int p) { ui.showProgress(p); },
                                 kPieceSize);
  std::string error = ok ? std::string() : client_.errorText();
  if (ok && !existed) {
    // A new file takes the server's creation time; set on the staging file,
    // so the watcher sees one change only.
    if (auto fresh = client_.getNode(node.fid)) setTimes(staging, fresh->creationDate);
  }
  if (ok) noteLocalChange();
  if (ok && ::rename(staging.c_str(), path.c_str()) != 0) {
    ok = false;
    error = "Cannot replace " + path;
  }
  if (!ok) ::unlink(staging.c_str());
  busyPaths().SetBusy(path, false);
  if (!ok) {
    LogActivity(FormatStatus("Status*Retrieving %s FAILED|FID*%d|SDKError*%s", StatusText(name).c_str(),
                             node.fid, StatusText(error).c_str()),
                1);
  }
}

// The server has a newer copy of a file whose local change is still queued:
// the local copy is kept beside it under a conflict name and queued as a new
// file in place of the queued change.
void ServerPass::keepConflictCopy(const std::string& path) {
  const std::string copy = joinPath(parentPath(path), ConflictCopyName(leafName(path), std::time(nullptr)));
  SuppressPath(copy);
  std::string err;
  noteLocalChange();
  if (!copyTree(path, copy, &err)) {
    LogActivity(FormatStatus("Status*Keeping local copy of %s FAILED|SDKError*%s", StatusText(path).c_str(), StatusText(err).c_str()), 1);
    return;
  }
  EditQueuedEvents([&](FileEventList& list) {
    for (auto it = list.begin(); it != list.end();) {
      const bool content = it->kind == FileEventKind::AddFile || it->kind == FileEventKind::PublishFile;
      it = content && it->path == path ? list.erase(it) : std::next(it);
    }
    list.push_back(FileEvent{copy, "", FileEventKind::AddFile});
  });
  LogActivity(FormatStatus("Status*Conflict: %s changed here and on the server, local copy kept as %s",
                           StatusText(path).c_str(), StatusText(leafName(copy)).c_str()),
              0);
}

ServerPass::ServerState ServerPass::serverState(FID fid, NodeObject& node) {
  if (auto found = client_.getNode(fid)) {
    node = std::move(*found);
    return ServerState::Present;
  }
  // Only a server that still answers for the root folder has deleted the
  // node; any other failure (connection lost) decides nothing.
  return client_.getNode(session_.rootFid.load()) ? ServerState::Deleted : ServerState::Unknown;
}

std::optional<std::string> ServerPass::currentPathOf(const NodeObject& node) {
  const auto parent = PathOfFid(node.parentFID);
  const auto name = SafeLocalName(node.name.value_or(""));
  if (!parent || !name) return std::nullopt;
  return joinPath(*parent, *name);
}

void ServerPass::noteLocalChange() {
  changedLocally_ = true;
  settledAt_ = changeWatcher().comparisonCount() + 1;
}

void ServerPass::settleLocalChanges() {
  if (!changedLocally_ || changeWatcher().WatcherState() != ChangeWatcher::kRunning) return;
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(5);
  const auto pause = [] { std::this_thread::sleep_for(milliseconds(10)); };
  // A comparison that ended after the last change...
  while (changeWatcher().comparisonCount() < settledAt_ && steady_clock::now() < deadline) pause();
  // ...and then a quiet watcher: a change that came while that comparison
  // was listing fires the next burst at once, which must end too.
  for (;;) {
    const uint64_t count = changeWatcher().comparisonCount();
    std::this_thread::sleep_for(milliseconds(30));
    if ((scanIdleEvent().isSet() && changeWatcher().comparisonCount() == count) ||
        steady_clock::now() >= deadline)
      break;
    scanIdleEvent().wait(duration_cast<milliseconds>(deadline - steady_clock::now()));
  }
}

void ServerPass::deleteLocally(const std::string& path, FID fid, const char* message) {
  if (fid > 0) EraseFidFromTree(fid);
  LogActivity(FormatStatus(message, StatusText(path).c_str()), 0);
  noteLocalChange();
  std::string err;
  if (!moveToTrash(path, &err)) {
    LogActivity(FormatStatus("Status*Deleting %s FAILED|SDKError*%s", StatusText(path).c_str(),
                             StatusText(err).c_str()),
                0);
  }
  if (fid > 0) ErasePathFromTree(path);
}

ServerPass::ServerState ServerPass::judgeLeftover(const std::string& path, const char* unaccounted,
                                                  FID& fid, NodeObject& node) {
  SuppressPath(path);
  fid = LookUpFid(path);
  if (fid >= 1) return serverState(fid, node);
  deleteLocally(path, 0, unaccounted);  // never known to the server
  return ServerState::Gone;
}

void ServerPass::handleLeftoverFile(const std::string& path) {
  if (const auto queued = QueuedKindFor(path)) {
    // A local change to a file the server deleted is sent as a new file.
    const bool moved = *queued == FileEventKind::MoveFile || *queued == FileEventKind::RenameFile;
    if (*queued != FileEventKind::PublishFile && !moved) return;
    FID fid = LookUpFid(path);
    if (moved) {
      for (const FileEvent& e : fileEventQueue().events())
        if (e.path == path) fid = LookUpFid(e.secondPath);
    }
    NodeObject node;
    if (fid < 1 || serverState(fid, node) != ServerState::Deleted) return;
    EraseFidFromTree(fid);
    if (moved) {
      EditQueuedEvents([&](FileEventList& list) {
        for (FileEvent& e : list)
          if (e.path == path) e = FileEvent{path, "", FileEventKind::AddFile};
      });
    }
    LogActivity(FormatStatus("Status*Keeping file %s, deleted on server but changed here|FID*%d",
                             StatusText(path).c_str(), fid),
                0);
    return;
  }

  FID fid;
  NodeObject node;
  switch (judgeLeftover(path, kUnaccountedFile, fid, node)) {
    case ServerState::Present: {
      // Moved or renamed on the server.
      const auto target = currentPathOf(node);
      if (!target || *target == path) return;
      SuppressPath(*target);
      noteLocalChange();
      if (!movePath(path, *target)) return;
      ErasePathFromTree(path);
      StoreFid(*target, fid);
      return;
    }
    case ServerState::Deleted:
      deleteLocally(path, fid, kUnaccountedFile);
      return;
    case ServerState::Unknown:
    case ServerState::Gone:
      return;
  }
}

void ServerPass::handleLeftoverFolder(const std::string& path) {
  if (QueueHasEventFor(path)) return;
  FID fid;
  NodeObject node;
  switch (judgeLeftover(path, "Status*Deleting folder %s, unaccounted for folder", fid, node)) {
    case ServerState::Present: {
      // Moved or renamed on the server: the contents follow.
      const auto target = currentPathOf(node);
      if (!target || *target == path) return;
      RenamePathInTree(path, *target);
      SuppressTree(path, true);
      LogActivity(FormatStatus("Status*Renaming folder from %s to %s, unaccounted for folder",
                               StatusText(path).c_str(), StatusText(*target).c_str()),
                  0);
      noteLocalChange();
      {
        std::lock_guard<std::recursive_mutex> lock(queueLock());
        moveFolderContents(path, *target);
        SuppressTree(*target, true);
      }
      ::rmdir(path.c_str());  // only when emptied: nothing that failed to move is lost
      ErasePathFromTree(path);
      StoreFid(*target, fid);
      return;
    }
    case ServerState::Deleted: {
      bool changedBeneath = false;
      for (const FileEvent& e : fileEventQueue().events())
        changedBeneath = changedBeneath || IsBeneath(e.path, path) || IsBeneath(e.secondPath, path);
      if (changedBeneath) {
        keepFolderDeletedOnServer(path);
        return;
      }
      deleteLocally(path, fid, "Status*Deleting folder %s");
      return;
    }
    case ServerState::Unknown:
    case ServerState::Gone:
      return;
  }
}

// A local change beneath the folder beats the server's delete: the folder's
// stale FIDs are forgotten and it goes to the server again as a new folder
// with its contents. Queued events inside it are replaced by those adds;
// items moved into it from elsewhere are removed at their old place on the
// server, items moved out of it are sent as new.
void ServerPass::keepFolderDeletedOnServer(const std::string& path) {
  std::vector<std::string> movedOutFolders;
  EditQueuedEvents([&](FileEventList& list) {
    for (auto it = list.begin(); it != list.end();) {
      FileEvent& e = *it;
      const bool inside = e.path == path || IsBeneath(e.path, path);
      const bool fromInside = e.secondPath == path || IsBeneath(e.secondPath, path);
      const bool fileMove = e.kind == FileEventKind::MoveFile || e.kind == FileEventKind::RenameFile;
      const bool folderMove =
          e.kind == FileEventKind::MoveFolder || e.kind == FileEventKind::RenameFolder;
      if (inside && !e.secondPath.empty() && !fromInside && (fileMove || folderMove)) {
        // Moved in from elsewhere: the server still has it at its old place.
        if (folderMove) RenamePathInTree(e.path, e.secondPath);
        e = FileEvent{e.secondPath, "",
                      fileMove ? FileEventKind::RemoveFile : FileEventKind::RemoveFolder};
        ++it;
      } else if (inside) {
        it = list.erase(it);
      } else if (fromInside && fileMove) {
        e = FileEvent{e.path, "", FileEventKind::AddFile};
        ++it;
      } else if (fromInside && folderMove) {
        movedOutFolders.push_back(e.path);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  });
  ErasePathFromTree(path);
  LogActivity(FormatStatus("Status*Keeping folder %s, deleted on server but changed here", StatusText(path).c_str()), 0);
  std::vector<std::string> requeue{path};
  requeue.insert(requeue.end(), movedOutFolders.begin(), movedOutFolders.end());
  for (const std::string& folder : requeue) {
    if (folder != path) ErasePathFromTree(folder);
    UnsuppressTree(folder);
    HandleFileEvent(FileEvent{folder, "", FileEventKind::AddFolder});
    QueueFolderContents(folder);
  }
}

}  // namespace vxa
