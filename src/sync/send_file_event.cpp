#include "sync/send_file_event.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>

#include "journal/sync_journal.h"
#include "localfs/file_event_queue.h"
#include "localfs/folder_scanner.h"
#include "localfs/local_state.h"
#include "platform/directory_reader.h"
#include "platform/file_attributes.h"
#include "platform/file_identity.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "siteapi/site_api_client.h"
#include "siteapi/utf8_text.h"
#include "sync/activity_log.h"
#include "sync/node_lookup.h"
#include "sync/path_rules.h"
#include "sync/sync_session.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

// Descriptions are never offered; every call sends an empty one.
const std::optional<std::string> kNoDescription = std::string();
constexpr int kPieceSize = 1500;
// The version a file published as new holds on the server: version numbers
// start at 1, so this machine holds that one once the upload is in, and no
// call needs to ask.
constexpr int32_t kFirstVersion = 1;

// A file that was opened for sending: its descriptor stays open until the
// transfer read it, and its identity is what the journal records.
struct CheckedFile {
  int64_t size = 0;
  FileIdentity identity;
};

class EventSender {
 public:
  EventSender(const FileEvent& event, SyncSession& session, SiteApiClient& client)
      : event_(event),
        session_(session),
        client_(client),
        journal_(session.journal()),
        ui_(session.ui()) {}

  SendResult send();

 private:
  enum class FileCheck { Ok, Missing, Unreadable, OverQuota, AskAlone, NoAccount };

  bool checkAccount();
  FileCheck checkFile(const std::string& path, CheckedFile& out);
  SendResult refuseFile(FileCheck check, const std::string& path);
  void showAccountDialog();
  // The FID of a local folder on the server: the root for the home folder,
  // else what the journal knows; 0 when it is not on the server (yet).
  int32_t folderFid(const std::string& folder) const;
  int32_t rootFid() const { return session_.rootFid.load(); }
  ProgressFunction progress() {
    return [this](int percent) { ui_.showProgress(percent); };
  }
  void log(const std::string& message, int show) { session_.log(message, show); }
  std::string error() const { return StatusText(client_.errorText()); }
  // The version of fid this machine holds right after sending a new
  // version of it.
  int32_t heldVersion(int32_t fid);
  // Keeps a name that cannot travel here only.
  bool keptForItsName(const std::string& path);
  void keepLocalOnly(const std::string& path, const std::string& reason);

  SendResult addFile(const std::string& path);
  SendResult addFolder(const std::string& path);
  SendResult removeFile();
  SendResult removeFolder();
  SendResult publishFile();
  SendResult publishVersion(const JournalEntry& entry, const CheckedFile& file);
  SendResult moveItem(bool folder);
  // Sends an item the server does not have (any more) as new: a file, or a
  // folder with everything in it.
  SendResult sendAsNew(const std::string& path, bool folder);

  const FileEvent& event_;
  SyncSession& session_;
  SiteApiClient& client_;
  SyncJournal& journal_;
  UserInterface& ui_;
  // The account as checked for this change.
  std::optional<AccountCheck::Answer> account_;
};

void EventSender::showAccountDialog() {
  SettingsStore settings = session_.settings();
  std::string message, url, linkText;
  settings.readText("AccountInfoMessage", message);
  settings.readText("AccountInfoURL", url);
  settings.readText("AccountInfoLinkText", linkText);
  if (session_.shownErrors.firstThisCycle(message)) ui_.showErrorDialog(message, url, linkText);
}

bool EventSender::checkAccount() {
  account_ = session_.account.current(client_);
  if (!account_) {
    log(FormatStatus("Status*Logging in user %s", StatusText(session_.loginId()).c_str()), 0);
    showAccountDialog();
    return false;
  }
  // An account record without an expiry date has none.
  const int32_t expires = account_->account.accountExpirationDate;
  if (expires != kUnsetInteger && static_cast<int64_t>(expires) < static_cast<int64_t>(std::time(nullptr))) {
    log("Status*User account expired", 0);
    showAccountDialog();
    return false;
  }
  return true;
}

EventSender::FileCheck EventSender::checkFile(const std::string& path, CheckedFile& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (!fd) {
    struct stat there {};
    return ::lstat(path.c_str(), &there) == 0 && S_ISREG(there.st_mode) ? FileCheck::Unreadable
                                                                         : FileCheck::Missing;
  }
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileCheck::Missing;
  out.size = st.st_size;
  out.identity = identityFromStat(st);
  if (session_.account.take(out.size)) return FileCheck::Ok;
  // The space left was counted here since the server last told it: only
  // the server's own answer refuses the file, asked while no other send is
  // under way (one under way may free space, or not be counted yet).
  if (account_->fresh) return FileCheck::OverQuota;
  if (!session_.account.alone()) return FileCheck::AskAlone;
  session_.account.forget();
  if (!checkAccount()) return FileCheck::NoAccount;
  return session_.account.take(out.size) ? FileCheck::Ok : FileCheck::OverQuota;
}

SendResult EventSender::refuseFile(FileCheck check, const std::string& path) {
  switch (check) {
    case FileCheck::Ok:
      break;
    case FileCheck::Missing:
      log(FormatStatus("Status*File not found %s", StatusText(path).c_str()), 0);
      return SendResult::NotAttempted;
    case FileCheck::Unreadable:
      // Not the user's decision to make every cycle: kept here until it
      // changes, and said once.
      keepLocalOnly(path, "cannot be read");
      return SendResult::Done;
    case FileCheck::OverQuota:
      log(FormatStatus("Status*Cannot publish, %s over quota", StatusText(path).c_str()), 0);
      showAccountDialog();
      return SendResult::NotAttempted;
    case FileCheck::AskAlone:
      return SendResult::Alone;
    case FileCheck::NoAccount:  // said and shown by checkAccount()
      return SendResult::NotAttempted;
  }
  return SendResult::Done;
}

void EventSender::keepLocalOnly(const std::string& path, const std::string& reason) {
  FileIdentity identity;
  readFileIdentity(path, identity);
  if (auto known = journal_.localOnly(path); known && known->identity == identity) return;
  journal_.markLocalOnly(LocalOnlyEntry{path, identity, reason});
  log(FormatStatus("Status*Keeping %s here only, it %s", StatusText(path).c_str(), reason.c_str()), 0);
}

bool EventSender::keptForItsName(const std::string& path) {
  if (isValidUtf8(leafName(path))) return false;
  keepLocalOnly(path, "has a name that is not UTF-8 text");
  return true;
}

int32_t EventSender::folderFid(const std::string& folder) const {
  if (folder == session_.homeDir()) return rootFid() > 0 ? rootFid() : 0;
  const auto entry = journal_.byPath(folder);
  return entry && entry->folder ? entry->fid : 0;
}

int32_t EventSender::heldVersion(int32_t fid) {
  auto node = client_.getNode(fid);
  if (!node) return 0;
  return node->usersVersion > 0 ? node->usersVersion : node->currentVersion;
}

SendResult EventSender::send() {
  if (event_.kind < FileEventKind::AddFile || event_.kind > FileEventKind::RenameFolder)
    return SendResult::Done;  // nothing to send
  if (!checkAccount()) return SendResult::NotAttempted;
  switch (event_.kind) {
    case FileEventKind::AddFile: return addFile(event_.path);
    case FileEventKind::AddFolder: return addFolder(event_.path);
    case FileEventKind::RemoveFile: return removeFile();
    case FileEventKind::RemoveFolder: return removeFolder();
    case FileEventKind::PublishFile: return publishFile();
    case FileEventKind::MoveFile:
    case FileEventKind::RenameFile: return moveItem(false);
    default: return moveItem(true);
  }
}

SendResult EventSender::addFile(const std::string& path) {
  if (keptForItsName(path)) return SendResult::Done;
  if (const auto known = journal_.byPath(path); known && !known->folder) {
    // The server has this file already (a step repeated after a crash, or a
    // re-added file): what is new is its content.
    CheckedFile file;
    if (const FileCheck check = checkFile(path, file); check != FileCheck::Ok) return refuseFile(check, path);
    if (file.identity == known->identity) return SendResult::Done;
    return publishVersion(*known, file);
  }
  const int32_t parent = folderFid(parentPath(path));
  CheckedFile file;
  if (const FileCheck check = checkFile(path, file); check != FileCheck::Ok) return refuseFile(check, path);
  if (parent <= 0) {
    log(FormatStatus("Status*Waiting to publish %s until its folder is on the server", StatusText(path).c_str()),
        0);
    return SendResult::Failed;
  }
  const std::string name = leafName(path);
  ui_.setToolTip(FormatStatus("Publishing %.47s", name.c_str()));
  log(FormatStatus("Status*Publishing %s|ParentFID*%d|Size*%lld", StatusText(path).c_str(), parent,
                   static_cast<long long>(file.size)),
      0);
  const int32_t fid = client_.publishFile(path, name, kNoDescription, parent, progress(), kPieceSize);
  if (fid <= 0) {
    log(FormatStatus("Status*Publishing %s Failed|ParentFID*%d|FID*%d|SDKError*%s", StatusText(path).c_str(),
                     parent, fid, error().c_str()),
        1);
    return SendResult::Failed;
  }
  journal_.put(JournalEntry{path, fid, false, file.identity, kFirstVersion});
  journal_.clearLocalOnly(path);
  return SendResult::Done;
}

SendResult EventSender::addFolder(const std::string& path) {
  if (const auto known = journal_.byPath(path); known && known->folder) return SendResult::Done;
  if (keptForItsName(path)) return SendResult::Done;
  const int32_t parent = folderFid(parentPath(path));
  if (parent <= 0) {
    // A folder whose parent is not on the server would land outside the
    // account's root: it waits for its parent.
    log(FormatStatus("Status*Waiting to create %s until its parent is on the server", StatusText(path).c_str()),
        0);
    return SendResult::Failed;
  }
  log(FormatStatus("Status*Creating Folder %s", StatusText(path).c_str()), 0);
  const int32_t fid = client_.createFolder(leafName(path), kNoDescription, parent);
  if (fid <= 0) {
    log(FormatStatus("Status*Creating Folder %s FAILED|SDKError*%s", StatusText(path).c_str(), error().c_str()), 1);
    return SendResult::Failed;
  }
  FileIdentity identity;
  readFileIdentity(path, identity);
  journal_.put(JournalEntry{path, fid, true, FileIdentity{0, 0, identity.inode, 0}, 0});
  journal_.clearLocalOnly(path);
  return SendResult::Done;
}

SendResult EventSender::removeFile() {
  const std::string& path = event_.path;
  const auto entry = journal_.byPath(path);
  const int32_t fid = entry ? entry->fid : 0;
  log(FormatStatus("Status*Removing %s|FID*%d", StatusText(path).c_str(), fid), 0);
  // An item the server never knew has nothing to delete there.
  if (!entry) return SendResult::Done;
  client_.lockFile(fid, 0, true);
  NodeObject node;
  switch (LookUpNode(client_, fid, rootFid(), node)) {
    case NodePresence::Gone:
      journal_.erase(path);
      return SendResult::Done;
    case NodePresence::Unknown:
      log(FormatStatus("Status*Removing %s FAILED|FID*%d|SDKError*%s", StatusText(path).c_str(), fid,
                       error().c_str()),
          0);
      return SendResult::Failed;
    case NodePresence::Present:
      break;
  }
  if (node.currentVersion > 0 && node.currentVersion != entry->version) {
    // Edited elsewhere since this machine last had it: the edit wins, and
    // the server's version comes back down at the next pass.
    client_.lockFile(fid, 0, false);
    journal_.erase(path);
    log(FormatStatus("Status*Keeping %s on the server, it changed there after it was deleted here|FID*%d",
                     StatusText(path).c_str(), fid),
        0);
    return SendResult::Done;
  }
  if (!client_.deleteFile(fid)) {
    log(FormatStatus("Status*Removing %s FAILED|FID*%d|SDKError*%s", StatusText(path).c_str(), fid, error().c_str()),
        1);
    client_.lockFile(fid, 0, false);
    return SendResult::Failed;
  }
  journal_.erase(path);
  return SendResult::Done;
}

SendResult EventSender::removeFolder() {
  const std::string& path = event_.path;
  const auto entry = journal_.byPath(path);
  const int32_t fid = entry ? entry->fid : 0;
  log(FormatStatus("Status*Removing Folder %s|FID*%d", StatusText(path).c_str(), fid), 0);
  if (!entry) {
    journal_.erase(path);
    return SendResult::Done;
  }
  auto below = client_.getDescendantNodes(fid);
  if (!below) {
    NodeObject node;
    if (LookUpNode(client_, fid, rootFid(), node) == NodePresence::Gone) {
      journal_.erase(path);
      return SendResult::Done;
    }
    log(FormatStatus("Status*Removing Folder %s FAILED|FID*%d|SDKError*%s", StatusText(path).c_str(), fid,
                     error().c_str()),
        1);
    return SendResult::Failed;
  }
  // What changed on the server since this machine last saw it stays there:
  // files with another version, unknown here or moved into the folder from
  // elsewhere (the user here did not delete those), and the folders that
  // hold them. Everything else under the folder goes.
  std::vector<const NodeObject*> unchangedFiles;
  bool changedThere = false;
  for (const NodeObject& n : *below) {
    if (n.fid <= 0) continue;
    auto known = journal_.byFid(n.fid);
    if (known && known->path != path && !IsBeneath(known->path, path)) known.reset();
    if (n.nodeType == 1) {
      const bool same = known && (n.currentVersion <= 0 || n.currentVersion == known->version);
      if (same)
        unchangedFiles.push_back(&n);
      else
        changedThere = true;
    } else if (!known) {
      changedThere = true;
    }
  }
  if (!changedThere) {
    if (!client_.deleteFolder(fid)) {
      log(FormatStatus("Status*Removing Folder %s FAILED|FID*%d|SDKError*%s", StatusText(path).c_str(), fid,
                       error().c_str()),
          1);
      return SendResult::Failed;
    }
    journal_.erase(path);
    return SendResult::Done;
  }
  bool ok = true;
  for (const NodeObject* n : unchangedFiles) {
    client_.lockFile(n->fid, 0, true);
    ok = client_.deleteFile(n->fid) && ok;
  }
  // The rest comes back down at the next pass as new there.
  journal_.erase(path);
  log(FormatStatus("Status*Keeping what changed on the server in %s, deleted here|FID*%d",
                   StatusText(path).c_str(), fid),
      0);
  return ok ? SendResult::Done : SendResult::Failed;
}

SendResult EventSender::publishFile() {
  const std::string& path = event_.path;
  const auto entry = journal_.byPath(path);
  // A file the server does not know (yet, or any more) goes up as a new file.
  if (!entry || entry->folder) return addFile(path);
  const bool keepVersions = session_.keepVersions.load();
  log(FormatStatus(keepVersions ? "Status*Publishing Version %s|FID*%d" : "Status*Publishing %s|FID*%d",
                   StatusText(path).c_str(), entry->fid),
      0);
  CheckedFile file;
  if (const FileCheck check = checkFile(path, file); check != FileCheck::Ok) return refuseFile(check, path);
  if (file.identity == entry->identity) return SendResult::Done;  // sent already
  return publishVersion(*entry, file);
}

SendResult EventSender::publishVersion(const JournalEntry& entry, const CheckedFile& file) {
  const std::string& path = entry.path;
  const int32_t fid = entry.fid;
  const bool keepVersions = session_.keepVersions.load();
  // Under the file's lock no other machine can publish between the check
  // and the upload: the server must still hold the version that was in step.
  client_.lockFile(fid, 0, true);
  NodeObject node;
  switch (LookUpNode(client_, fid, rootFid(), node)) {
    case NodePresence::Gone:
      // Deleted on the server, changed here: the local edit wins.
      journal_.erase(path);
      log(FormatStatus("Status*Keeping file %s, deleted on server but changed here|FID*%d",
                       StatusText(path).c_str(), fid),
          0);
      return addFile(path);
    case NodePresence::Unknown:
      log(FormatStatus("Status*Publishing Version %s FAILED|FID*%d|SDKError*%s", StatusText(path).c_str(), fid,
                       error().c_str()),
          0);
      return SendResult::Failed;
    case NodePresence::Present:
      break;
  }
  if (node.currentVersion > 0 && entry.version > 0 && node.currentVersion != entry.version) {
    // Changed on both sides: the next pass keeps the local content as a
    // conflict copy and brings the server's version down.
    client_.lockFile(fid, 0, false);
    log(FormatStatus("Status*Not publishing %s: it changed on the server too|FID*%d", StatusText(path).c_str(), fid),
        0);
    return SendResult::Failed;
  }
  const std::string name = leafName(path);
  ui_.setToolTip(keepVersions ? FormatStatus("Publishing Version %.39s", name.c_str())
                              : FormatStatus("Publishing %.47s", name.c_str()));
  int32_t newFid = fid;
  bool ok;
  if (keepVersions) {
    ok = client_.publishVersionFile(path, kNoDescription, fid, progress(), kPieceSize);
  } else {
    // Without kept versions the old file goes and the content comes back as
    // a new file. The local file is the copy that counts meanwhile.
    const int32_t parent = folderFid(parentPath(path));
    ok = parent > 0 && client_.deleteFile(fid);
    if (ok) {
      journal_.erase(path);
      newFid = client_.publishFile(path, name, kNoDescription, parent, progress(), kPieceSize);
      ok = newFid > 0;
    }
  }
  client_.lockFile(fid, 0, false);
  if (!ok) {
    log(FormatStatus(keepVersions ? "Status*Publishing Version %s FAILED|FID*%d|SDKError*%s"
                                  : "Status*Publishing %s FAILED|FID*%d|SDKError*%s",
                     StatusText(path).c_str(), fid, error().c_str()),
        1);
    return SendResult::Failed;
  }
  journal_.put(JournalEntry{path, newFid, false, file.identity, keepVersions ? heldVersion(newFid) : kFirstVersion});
  journal_.clearLocalOnly(path);
  return SendResult::Done;
}

SendResult EventSender::sendAsNew(const std::string& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Gone from the server and gone here: nothing is left to send.
    log(FormatStatus("Status*%s is gone here and on the server", StatusText(path).c_str()), 0);
    return SendResult::Done;
  }
  if (!folder) return addFile(path);
  const SendResult created = addFolder(path);
  if (created != SendResult::Done) return created;
  // Its contents follow as queued adds, in order, after this event.
  FileEventQueue& queue = session_.local().queue();
  QueueFolderContents(path, [&queue](FileEvent e) { queue.mergeEvent(e); });
  return SendResult::Done;
}

SendResult EventSender::moveItem(bool folder) {
  const std::string& path = event_.path;
  const std::string& old = event_.secondPath;
  const auto entry = journal_.byPath(old);
  if (!entry) {
    // Already where it should be (the step is repeated after a crash), or
    // never on the server: then it goes up as new.
    if (journal_.byPath(path)) return SendResult::Done;
    return sendAsNew(path, folder);
  }
  const int32_t fid = entry->fid;
  const bool rename = leafName(path) != leafName(old);
  const bool move = parentPath(path) != parentPath(old);
  const char* verb = move ? "Moving" : "Renaming";
  log(FormatStatus("Status*%s %s to %s|FID*%d", verb, StatusText(old).c_str(), StatusText(path).c_str(), fid), 0);
  const int32_t newParent = folderFid(parentPath(path));
  if (move && newParent <= 0) {
    log(FormatStatus("Status*Waiting to move %s until its new folder is on the server", StatusText(path).c_str()),
        0);
    return SendResult::Failed;
  }
  auto fail = [&](const std::string& error) {
    NodeObject node;
    if (LookUpNode(client_, fid, rootFid(), node) == NodePresence::Gone) {
      // Deleted on the server meanwhile: the local item wins, as new.
      journal_.erase(old);
      return sendAsNew(path, folder);
    }
    const char* format = move ? (folder ? "Status*Moving %s to %s FAILED|FID*%d|SDKError*%s"
                                        : "Status*Moving %s to %sFAILED|FID*%d|SDKError*%s")
                              : "Status*Renaming %s to %s FAILED|FID*%d|SDKError*%s";
    log(FormatStatus(format, StatusText(old).c_str(), StatusText(path).c_str(), fid, StatusText(error).c_str()),
        folder && !move ? 0 : 1);
    return SendResult::Failed;
  };
  if (!folder) client_.lockFile(fid, 0, true);
  bool ok = true;
  if (move && !client_.moveFid(fid, newParent)) ok = false;
  if (ok && rename && !client_.setFidProperties(fid, std::nullopt, std::nullopt, std::nullopt, leafName(path)))
    ok = false;
  const std::string moveError = client_.errorText();
  if (!folder) client_.lockFile(fid, 0, false);  // also after a failed move
  if (!ok) return fail(moveError);
  journal_.move(old, path);
  return SendResult::Done;
}

void queueContents(const std::string& folder, const std::function<void(FileEvent)>& sink) {
  DirectoryReader reader(folder);
  if (!reader.isOpen()) return;
  DirectoryEntry entry;
  while (reader.next(entry)) {
    if (entry.name == "." || entry.name == "..") continue;
    if (entry.attributes & kFileAttributeSystem) continue;
    const bool isFolder = entry.attributes & kFileAttributeDirectory;
    if (!isFolder && (IsIgnoredFileName(entry.name) || (entry.attributes & kFileAttributeTemporary)))
      continue;
    const std::string path = joinPath(folder, entry.name);
    if (isFolder) {
      sink(FileEvent{path, "", FileEventKind::AddFolder});
      queueContents(path, sink);
    } else {
      sink(FileEvent{path, "", FileEventKind::AddFile});
    }
  }
}

}  // namespace

SendResult SendFileEvent(const FileEvent& event, SyncSession& session, SiteApiClient& client) {
  const SendResult result = EventSender(event, session, client).send();
  // A refusal may come from the account: the next change asks afresh.
  if (result != SendResult::Done) session.account.forget();
  return result;
}

void IgnoreFileEvent(const FileEvent& event, SyncSession& session) {
  SyncJournal& journal = session.journal();
  auto keepHere = [&](const std::string& path) {
    FileIdentity identity;
    if (readFileIdentity(path, identity))
      journal.markLocalOnly(LocalOnlyEntry{path, identity, "was not sent at the user's request"});
  };
  switch (event.kind) {
    case FileEventKind::AddFile:
    case FileEventKind::AddFolder:
    case FileEventKind::PublishFile:
      keepHere(event.path);
      break;
    case FileEventKind::RemoveFile:
    case FileEventKind::RemoveFolder:
      // The server keeps it and it comes back down.
      journal.erase(event.path);
      break;
    case FileEventKind::MoveFile:
    case FileEventKind::RenameFile:
    case FileEventKind::MoveFolder:
    case FileEventKind::RenameFolder:
      // The server keeps its place; the item here stays here only.
      journal.erase(event.secondPath);
      keepHere(event.path);
      break;
    default:
      break;
  }
}

void QueueFolderContents(const std::string& folder, const std::function<void(FileEvent)>& sink) {
  queueContents(folder, sink);
}

}  // namespace vxa
