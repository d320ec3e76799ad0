#include "sync/server_pass.h"

#include <sys/stat.h>

#include <set>

#include "journal/sync_journal.h"
#include "localfs/file_event_queue.h"
#include "localfs/folder_scanner.h"
#include "localfs/folder_set.h"
#include "localfs/local_state.h"
#include "platform/file_attributes.h"
#include "platform/file_identity.h"
#include "platform/folder_names.h"
#include "platform/paths.h"
#include "siteapi/content_hash.h"
#include "siteapi/site_api_client.h"
#include "sync/activity_log.h"
#include "sync/ensure_logged_in.h"
#include "sync/home_listing.h"
#include "sync/local_name.h"
#include "sync/local_view.h"
#include "sync/path_rules.h"
#include "sync/sync_session.h"
#include "ui/home_folder.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

constexpr const char* kUnaccountedFile = "Status*Deleting file %s, unaccounted for file";
constexpr const char* kDeletedFolder = "Status*Deleting folder %s";
// The mass-delete guard: more than half of the tracked items, and more than this.
constexpr size_t kMassDeleteFloor = 20;
// Downloads under way at once, each with a client (and connection) of its own.
constexpr size_t kDownloadWorkers = 6;

enum class LocalKind { None, File, Folder, Other };

LocalKind localKind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return LocalKind::None;
  if (S_ISREG(st.st_mode)) return LocalKind::File;
  if (S_ISDIR(st.st_mode)) return LocalKind::Folder;
  return LocalKind::Other;
}

// The names the walk compares with the server's nodes of one folder: files
// and folders by the kind their entries tell, ignored names left out. Marks
// are not read here (that would examine every entry): only an item that the
// server does not list can be a system or temporary one that is never sent,
// and handleLocalLeftover reads its marks.
void sortNames(const std::string& folder, const std::vector<NamedEntry>& names, std::set<std::string>& files,
               std::set<std::string>& folders) {
  for (const NamedEntry& entry : names) {
    if (entry.kind == NamedEntryKind::Other || IsIgnoredFileName(entry.name)) continue;
    (entry.kind == NamedEntryKind::Folder ? folders : files).insert(joinPath(folder, entry.name));
  }
}

// Whether a local item carries a system or temporary mark (never sent).
bool markedNotToSend(const std::string& path) {
  uint32_t attributes = 0;
  return getFileAttributes(path, attributes) && (attributes & (kFileAttributeSystem | kFileAttributeTemporary));
}

// Every file and folder below folder that would be sent (marked items left
// out, with what is inside them). holdsUnsent is set when the user keeps
// items there that are never sent: names beginning with "~" (not the
// engine's own staging files), system and temporary items, links and
// special files; a file manager's folder settings do not count.
void listTree(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders,
              bool& holdsUnsent) {
  std::vector<NamedEntry> names;
  ListFolderNames(folder, names);
  for (const NamedEntry& entry : names) {
    const bool skipped = entry.kind == NamedEntryKind::Other || IsIgnoredFileName(entry.name);
    if (skipped && !IsFolderSettingsFileName(entry.name) && !IsDownloadStagingName(entry.name)) holdsUnsent = true;
  }
  std::set<std::string> f, d;
  sortNames(folder, names, f, d);
  for (const std::string& file : f) {
    if (markedNotToSend(file))
      holdsUnsent = true;
    else
      files.push_back(file);
  }
  for (const std::string& sub : d) {
    if (markedNotToSend(sub)) {
      holdsUnsent = true;
      continue;
    }
    folders.push_back(sub);
    listTree(sub, files, folders, holdsUnsent);
  }
}

}  // namespace

ServerPass::ServerPass(SyncSession& session)
    : session_(session), client_(*session.syncClient), actions_(session) {}

// Downloads still under way are put in place (or their staging files
// removed) before the pass is gone.
ServerPass::~ServerPass() { finishDownloads(); }

bool ApplyServerChanges(bool force, SyncSession& session) {
  if (!session.syncClient) return false;
  return ServerPass(session).applyServerChanges(force);
}

bool ServerPass::applyServerChanges(bool force) {
  if (!EnsureLoggedIn(client_, session_)) return false;
  force_ = force;
  UserInterface& ui = session_.ui();
  ui.setTrayState(TrayState::ServerSync);
  ui.setToolTip("Synchronizing with Server");

  const int32_t root = session_.rootFid.load();
  listing_ = std::make_unique<HomeListing>(session_.homeDir());
  if (!tree_.fetch(client_, root)) {
    ui.setTrayState(TrayState::Idle);
    ui.setToolTip("Sync Engine Idle");
    return false;
  }
  const std::string& home = session_.homeDir();
  if (localKind(home) == LocalKind::None) {
    // The whole home folder went (deleted, or its disk is away): nothing in
    // it counts as deleted here; everything comes down again.
    customiseHomeFolder(home);
    session_.journal().clear();
    session_.log(FormatStatus("Status*Home folder %s was missing: it is filled again from the server",
                              StatusText(home).c_str()),
                 0);
  }

  // This machine holds locks only while it sends a change; one still there
  // was left by an engine that died meanwhile, and would keep the other
  // machines from changing the file for half an hour.
  for (int32_t fid : tree_.lockedBy(session_.machineId())) client_.lockFile(fid, 0, false);

  // Everything the user changed until now is queued before anything is judged.
  // The notifications name every change since the watcher's last comparison,
  // so only what they name is compared (the whole home folder now and then).
  LocalState& local = session_.local();
  local.watcher().settle(ChangeWatcher::SettleScope::kNamed);
  view_ = std::make_unique<LocalView>(session_.journal(), local.queue().events());

  planServerDeletions();
  walk(home, root);
  finishDownloads();
  trashDoomed();

  // The watcher sees the pass's own changes now, while they are suppressed;
  // a pass that changed nothing here leaves it nothing to see.
  if (homeChanges_ > 0) local.watcher().settle(ChangeWatcher::SettleScope::kNamed);
  {
    std::lock_guard<std::recursive_mutex> lock(local.queueLock());
    local.suppressed().clear();
  }
  return true;
}

// ---- items the server no longer has ----

void ServerPass::planServerDeletions() {
  SyncJournal& journal = session_.journal();
  FolderSet handled;
  // Only the items the server no longer lists are copied out of the journal
  // (none in a pass with nothing to do).
  const std::string& home = session_.homeDir();
  const auto gone = journal.entriesWhere(
      [&](const JournalEntry& e) { return e.path != home && !tree_.contains(e.fid); });
  for (const JournalEntry& entry : gone) {
    if (handled.covers(entry.path)) continue;
    if (entry.folder) handled.add(entry.path);
    planDeletedItem(entry);
  }
  size_t count = 0;
  for (const Doomed& d : doomed_) count += d.folder ? journal.subtree(d.journalPath).size() : 1;
  if (count > 0 && !askBeforeMassDelete(count)) {
    // Kept: they were in step, so they are simply sent again as new (those
    // inside a kept folder go with it).
    for (const Doomed& d : doomed_) {
      bool inKeptFolder = false;
      for (const Kept& k : kept_) inKeptFolder = inKeptFolder || IsBeneath(d.path, k.path);
      if (inKeptFolder) continue;
      forget(d.journalPath);
      if (d.folder)
        actions_.queueFolder(d.path);
      else
        actions_.queue(FileEvent{d.path, "", FileEventKind::AddFile});
    }
    session_.log(FormatStatus("Status*Keeping %zu items deleted on the server; they are sent again", count), 0);
    doomed_.clear();
  }
}

void ServerPass::planDeletedItem(const JournalEntry& entry) {
  SyncJournal& journal = session_.journal();
  const auto now = view_->ofFid(entry.fid);
  if (!now) {
    forget(entry.path);  // removed here too, or its removal is queued
    return;
  }
  const std::string path = now->path;
  const LocalKind kind = localKind(path);
  if (kind == LocalKind::None) {
    forget(entry.path);
    return;
  }
  if (!entry.folder) {
    FileIdentity identity;
    const bool unchanged = kind == LocalKind::File && readFileIdentity(path, identity) &&
                           identity == entry.identity && !view_->names(path);
    if (unchanged) {
      doomed_.push_back(Doomed{path, entry.path, false});
      return;
    }
    // Changed here: the local edit wins and goes up as a new file.
    forget(entry.path);
    actions_.dropQueued([&](const FileEvent& e) { return e.path == path; });
    actions_.queue(FileEvent{path, "", FileEventKind::AddFile});
    session_.log(FormatStatus("Status*Keeping file %s, deleted on server but changed here|FID*%d",
                              StatusText(path).c_str(), entry.fid),
                 0);
    return;
  }
  // A folder: what is unchanged inside goes with it, what changed (or is
  // new, or local-only) is sent again as new, with the folders holding it;
  // items that are never sent stay where they are.
  std::vector<std::string> files, folders;
  // Items never sent were never in step: they stay, and so does the folder.
  bool holdsUnsent = false;
  listTree(path, files, folders, holdsUnsent);
  std::vector<std::string> unchanged;
  bool keepSome = view_->namesAtOrBeneath(path);
  for (const std::string& f : files) {
    const auto known = view_->atPath(f);
    if (known && tree_.contains(known->fid)) continue;  // moved elsewhere on the server: the walk takes it
    FileIdentity identity;
    if (known && readFileIdentity(f, identity) && identity == known->identity && !view_->names(f))
      unchanged.push_back(f);
    else
      keepSome = true;
  }
  for (const std::string& d : folders) {
    const auto known = view_->atPath(d);
    if (!known) keepSome = true;  // a folder made here
  }
  if (!keepSome && !holdsUnsent) {
    doomed_.push_back(Doomed{path, entry.path, true});
    return;
  }
  for (const std::string& f : unchanged) {
    const auto inStep = journal.byFid(view_->atPath(f)->fid);
    doomed_.push_back(Doomed{f, inStep ? inStep->path : f, false});
  }
  kept_.push_back(Kept{path, entry.path, !keepSome});
}

bool ServerPass::askBeforeMassDelete(size_t count) {
  const size_t tracked = session_.journal().size();
  const bool many = count > tracked / 2 && count > kMassDeleteFloor;
  const bool serverEmpty = tree_.size() == 0;
  if (!many && !serverEmpty) return true;
  std::string caption;
  session_.settings().readText("Title", caption);
  const std::string text = FormatStatus(
      "%zu of the %zu items your folder shares with the server were deleted on the server.\n\n"
      "Move them to the Trash here too, or keep them and send them to the server again?",
      count, tracked);
  const size_t answer = session_.ui().askChoice(
      caption, text, {"Keep local files and send them again", "Move them to the Trash"}, 0);
  session_.log(FormatStatus("Status*%zu items deleted on the server: %s", count,
                            answer == 1 ? "moved to the Trash" : "kept and sent again"),
               0);
  return answer == 1;
}

bool ServerPass::isDoomed(const std::string& path) const {
  for (const Doomed& d : doomed_)
    if (d.path == path) return true;
  return false;
}

bool ServerPass::trashOne(const Doomed& item) {
  finishDownloads();
  SyncJournal& journal = session_.journal();
  const auto entry = journal.byPath(item.journalPath);
  if (!entry) return localKind(item.path) == LocalKind::None;
  const LocalKind kind = localKind(item.path);
  if (kind == LocalKind::None) {
    forget(item.journalPath);
    return true;
  }
  if (!item.folder) {
    // Checked again at the last moment: an edit since the plan keeps it.
    FileIdentity identity;
    if (kind != LocalKind::File || !readFileIdentity(item.path, identity) || identity != entry->identity) {
      forget(item.journalPath);
      actions_.queue(FileEvent{item.path, "", FileEventKind::AddFile});
      return false;
    }
  }
  ++homeChanges_;
  if (!actions_.trash(item.path, item.folder ? kDeletedFolder : kUnaccountedFile)) return false;
  forget(item.journalPath);
  return true;
}

bool ServerPass::freeDoomedPlace(const std::string& path) {
  for (auto it = doomed_.begin(); it != doomed_.end(); ++it) {
    if (it->path != path) continue;
    const Doomed item = *it;
    doomed_.erase(it);
    return trashOne(item) && localKind(path) == LocalKind::None;
  }
  return false;
}

void ServerPass::trashDoomed() {
  for (const Doomed& item : doomed_) trashOne(item);
  doomed_.clear();
  for (const Kept& folder : kept_) {
    if (localKind(folder.path) != LocalKind::Folder) continue;
    forget(folder.journalPath);
    actions_.dropQueued([&](const FileEvent& e) { return IsAtOrBeneath(e.path, folder.path); });
    actions_.queueFolder(folder.path);
    session_.log(FormatStatus(folder.onlyUnsent
                                  ? "Status*Keeping folder %s, deleted on server but holding items that are never sent"
                                  : "Status*Keeping folder %s, deleted on server but changed here",
                              StatusText(folder.path).c_str()),
                 0);
  }
  kept_.clear();
}

void ServerPass::rebasePlans(const std::string& from, const std::string& to, const std::string& journalFrom,
                             const std::string& journalTo) {
  for (Doomed& d : doomed_) {
    if (IsAtOrBeneath(d.path, from)) d.path = Rebase(d.path, from, to);
    if (IsAtOrBeneath(d.journalPath, journalFrom)) d.journalPath = Rebase(d.journalPath, journalFrom, journalTo);
  }
  for (Kept& k : kept_) {
    if (IsAtOrBeneath(k.path, from)) k.path = Rebase(k.path, from, to);
    if (IsAtOrBeneath(k.journalPath, journalFrom)) k.journalPath = Rebase(k.journalPath, journalFrom, journalTo);
  }
}

// ---- journal changes, mirrored in the view ----

void ServerPass::record(const JournalEntry& entry) {
  session_.journal().put(entry);
  view_->record(entry);
}

void ServerPass::forget(const std::string& journalPath) {
  SyncJournal& journal = session_.journal();
  for (const JournalEntry& e : journal.subtree(journalPath)) view_->forget(e.fid);
  journal.erase(journalPath);
}

void ServerPass::recordPlaced(const std::string& path) {
  if (const auto entry = session_.journal().byPath(path)) view_->record(*entry);
}

bool ServerPass::moveLocal(const std::string& from, const std::string& to, const std::string& journalFrom) {
  finishDownloads();
  ++homeChanges_;
  if (!actions_.move(from, to)) return false;
  session_.journal().move(journalFrom, to);
  view_->moved(from, to);
  rebasePlans(from, to, journalFrom, to);
  return true;
}

void ServerPass::download(const NodeObject& node, const std::string& path, const std::optional<FileIdentity>& inStep) {
  finishDownloadTo(path);
  ++homeChanges_;
  if (!downloads_) downloads_ = std::make_unique<ClientPool>(client_, kDownloadWorkers);
  if (downloads_->full()) downloads_->finish(true);
  const std::string staging = actions_.beginDownload(node, path);
  downloading_.insert(path);
  auto fetched = std::make_shared<LocalActions::Fetched>();
  UserInterface& ui = session_.ui();
  downloads_->submit([node, staging, fetched, &ui](SiteApiClient& client) {
                       *fetched = LocalActions::fetch(client, node, staging, ui);
                     },
                     [this, node, path, inStep, fetched] {
                       downloading_.erase(path);
                       if (actions_.finishDownload(node, path, inStep, *fetched)) recordPlaced(path);
                     });
  downloads_->finish(false);
}

void ServerPass::finishDownloads() {
  if (downloads_) downloads_->finishAll();
}

void ServerPass::finishDownloadTo(const std::string& path) {
  if (downloading_.count(path)) finishDownloads();
}

bool ServerPass::makeFolder(const std::string& path, int32_t fid) {
  ++homeChanges_;
  if (!actions_.makeFolder(path, fid)) return false;
  recordPlaced(path);
  return true;
}

// ---- the walk ----

void ServerPass::walk(const std::string& folder, int32_t fid) {
  // The listing taken during the fetch holds what is here as long as the
  // pass changed nothing yet; after a change each folder is listed anew.
  std::vector<NamedEntry> names;
  if (!(homeChanges_ == 0 && listing_ && listing_->take(folder, names))) {
    names.clear();
    ListFolderNames(folder, names);
  }
  std::set<std::string> files, folders;
  sortNames(folder, names, files, folders);
  const uint64_t listedAt = homeChanges_;

  for (uint32_t row : tree_.children(fid)) {
    const NodeObject node = tree_.node(row);
    const std::string serverName = node.name.value_or("");
    const std::string name = *SafeLocalName(serverName);
    const std::string target = joinPath(folder, name);
    finishDownloadTo(target);
    // The listing tells what is at target as long as the pass changed nothing since.
    if (ServerTree::isFolder(node)) {
      const bool listed = folders.erase(target) > 0 && homeChanges_ == listedAt;
      if (const auto placed = handleFolderNode(node, target, listed)) {
        folders.erase(*placed);
        walk(*placed, node.fid);
      }
    } else {
      const bool listed = files.erase(target) > 0 && homeChanges_ == listedAt;
      handleFileNode(node, target, listed);
    }
  }
  for (const std::string& path : files) handleLocalLeftover(path, false);
  for (const std::string& path : folders) handleLocalLeftover(path, true);
}

std::optional<std::string> ServerPass::placeIncomingAside(const NodeObject& node, const std::string& target) {
  finishDownloads();
  const std::string aside = actions_.freeConflictPath(target);
  if (!client_.setFidProperties(node.fid, std::nullopt, std::nullopt, std::nullopt, leafName(aside))) {
    session_.log(FormatStatus("Status*Renaming %s to %s FAILED|FID*%d|SDKError*%s", StatusText(target).c_str(),
                              StatusText(aside).c_str(), node.fid, StatusText(client_.errorText()).c_str()),
                 0);
    return std::nullopt;
  }
  session_.log(FormatStatus("Status*%s arrived where another item is, kept as %s|FID*%d", StatusText(target).c_str(),
                            StatusText(leafName(aside)).c_str(), node.fid),
               0);
  return aside;
}

std::optional<std::string> ServerPass::handleFolderNode(const NodeObject& node, const std::string& target,
                                                        bool listed) {
  SyncJournal& journal = session_.journal();
  if (const auto inStep = journal.byFid(node.fid)) {
    const auto now = view_->ofFid(node.fid);
    if (!now) return std::nullopt;  // its removal here is queued: that is sent
    const std::string path = now->path;
    if (!(listed && path == target) && localKind(path) != LocalKind::Folder) {
      // Gone here without a queued removal: the removal is sent, and what
      // changed inside on the server comes back from there.
      if (localKind(path) == LocalKind::None) actions_.queue(FileEvent{path, "", FileEventKind::RemoveFolder});
      return std::nullopt;
    }
    if (path == target || view_->movedLocally(node.fid)) return path;  // a local move wins
    // Moved or renamed on the server: the folder follows with its contents.
    std::string to = target;
    if (localKind(to) != LocalKind::None && !freeDoomedPlace(to)) {
      const auto aside = placeIncomingAside(node, target);
      if (!aside) return path;
      to = *aside;
    }
    session_.log(FormatStatus("Status*Renaming folder from %s to %s, unaccounted for folder",
                              StatusText(path + "/*").c_str(), StatusText(to).c_str()),
                 0);
    if (!moveLocal(path, to, inStep->path)) return path;
    return to;
  }
  // New on the server.
  switch (localKind(target)) {
    case LocalKind::None:
      return makeFolder(target, node.fid) ? std::optional<std::string>(target) : std::nullopt;
    case LocalKind::Folder:
      if (!view_->atPath(target) || freeDoomedPlace(target)) {
        if (localKind(target) == LocalKind::None)
          return makeFolder(target, node.fid) ? std::optional<std::string>(target) : std::nullopt;
        // Made on both sides: one folder, its contents sorted out item by item.
        actions_.dropQueued([&](const FileEvent& e) {
          return e.path == target && e.kind == FileEventKind::AddFolder;
        });
        FileIdentity identity;
        readFileIdentity(target, identity);
        record(JournalEntry{target, node.fid, true, FileIdentity{0, 0, identity.inode, 0}, 0});
        return target;
      }
      break;
    default:
      if (isDoomed(target) && freeDoomedPlace(target))
        return makeFolder(target, node.fid) ? std::optional<std::string>(target) : std::nullopt;
      break;
  }
  // Another item holds the name: the server's folder takes a free one.
  const auto aside = placeIncomingAside(node, target);
  if (!aside || !makeFolder(*aside, node.fid)) return std::nullopt;
  return aside;
}

bool ServerPass::sameContent(const std::string& path, const NodeObject& node) const {
  if (!node.contentHash) return false;
  FileIdentity identity;
  if (!readFileIdentity(path, identity) || (node.fileSize >= 0 && identity.size != node.fileSize)) return false;
  const auto hash = FileContentHash(path);
  return hash && *hash == *node.contentHash;
}

void ServerPass::handleFileNode(const NodeObject& node, const std::string& target, bool listed) {
  SyncJournal& journal = session_.journal();
  const auto inStep = journal.byFid(node.fid);
  if (!inStep || inStep->folder) {
    handleNewFile(node, target);
    return;
  }
  const bool serverChanged =
      force_ || (node.currentVersion > 0 ? node.currentVersion != inStep->version : !node.upToDate);
  const auto now = view_->ofFid(node.fid);
  if (!now) {
    // Deleted here, its removal still queued.
    if (!serverChanged) return;  // the removal is sent
    // Edited there since: the edit wins and comes back.
    actions_.dropQueued([&](const FileEvent& e) {
      return e.kind == FileEventKind::RemoveFile && (e.path == inStep->path || e.path == target);
    });
    forget(inStep->path);
    session_.log(FormatStatus("Status*Restoring %s: it changed on the server after it was deleted here",
                              StatusText(target).c_str()),
                 0);
    handleNewFile(node, target);
    return;
  }
  std::string path = now->path;
  if (!(listed && path == target) && localKind(path) == LocalKind::None) {
    // Gone here and not queued (the watcher never saw it go): the removal is
    // sent, unless the server changed it since.
    if (serverChanged) {
      forget(inStep->path);
      handleNewFile(node, target);
    } else {
      actions_.queue(FileEvent{path, "", FileEventKind::RemoveFile});
    }
    return;
  }
  if (path != target && !view_->movedLocally(node.fid)) {
    // Moved or renamed on the server.
    std::string to = target;
    if (localKind(to) != LocalKind::None && !freeDoomedPlace(to)) {
      const auto aside = placeIncomingAside(node, target);
      if (!aside) return;
      to = *aside;
    }
    if (!moveLocal(path, to, inStep->path)) return;
    path = to;
  }
  if (!serverChanged) return;
  if (const auto entry = journal.byPath(path)) refreshFile(node, path, *entry);
}

void ServerPass::refreshFile(const NodeObject& node, const std::string& path, const JournalEntry& inStep) {
  // A local change (seen by its identity or queued) is set aside by the
  // download as a conflict copy; the in-step version is replaced.
  FileIdentity identity;
  const bool unchanged = readFileIdentity(path, identity) && identity == inStep.identity &&
                         !view_->contentQueued(path);
  if (!unchanged && sameContent(path, node)) {
    // Both sides hold the same content: nothing to move.
    record(JournalEntry{path, node.fid, false, identity, node.currentVersion});
    actions_.dropQueued([&](const FileEvent& e) { return e.path == path && e.kind == FileEventKind::PublishFile; });
    return;
  }
  download(node, path, unchanged ? std::optional<FileIdentity>(identity) : std::nullopt);
}

void ServerPass::handleNewFile(const NodeObject& node, const std::string& target) {
  std::string to = target;
  switch (localKind(target)) {
    case LocalKind::None:
      break;
    case LocalKind::File:
      if (const auto other = view_->atPath(target); other && !freeDoomedPlace(target)) {
        // The place belongs to another synced item.
        const auto aside = placeIncomingAside(node, target);
        if (!aside) return;
        to = *aside;
      } else if (localKind(target) == LocalKind::File && sameContent(target, node)) {
        // Made on both sides with the same content: adopted, nothing moves.
        FileIdentity identity;
        readFileIdentity(target, identity);
        record(JournalEntry{target, node.fid, false, identity, node.currentVersion});
        session_.journal().clearLocalOnly(target);
        actions_.dropQueued([&](const FileEvent& e) {
          return e.path == target && (e.kind == FileEventKind::AddFile || e.kind == FileEventKind::PublishFile);
        });
        session_.log(FormatStatus("Status*%s is the same here and on the server|FID*%d",
                                  StatusText(target).c_str(), node.fid),
                     0);
        return;
      }
      // A different local file of the same name is set aside by the download.
      break;
    default:
      if (!freeDoomedPlace(target)) {
        const auto aside = placeIncomingAside(node, target);
        if (!aside) return;
        to = *aside;
      }
      break;
  }
  download(node, to, std::nullopt);
}

void ServerPass::handleLocalLeftover(const std::string& path, bool folder) {
  finishDownloads();
  // Journalled items are the server's own: moved elsewhere (handled where
  // they arrive) or deleted there (planned before the walk). The folder was
  // listed before its nodes were handled: what moved away meanwhile is gone.
  if (view_->atPath(path) || view_->names(path) || localKind(path) == LocalKind::None) return;
  if (markedNotToSend(path)) return;
  SyncJournal& journal = session_.journal();
  if (const auto only = journal.localOnly(path)) {
    FileIdentity identity;
    if (folder || (readFileIdentity(path, identity) && identity == only->identity)) return;
  }
  // New here and not queued: it goes up, never to the Trash.
  session_.log(FormatStatus("Status*Sending %s, it is new here", StatusText(path).c_str()), 0);
  if (folder)
    actions_.queueFolder(path);
  else
    actions_.queue(FileEvent{path, "", FileEventKind::AddFile});
}

}  // namespace vxa
