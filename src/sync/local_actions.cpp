/*
 * Carries out the server pass's changes to the home folder. Each step adds the paths it touches to
 * the suppressed paths before touching them, so the watcher does not report the engine's own
 * changes. Each step records its result in the sync journal or edits the event queue directly.
 * Downloads run in three calls: beginDownload marks the path busy and names the staging file;
 * fetch may run on another thread with its own client; finishDownload must get the same path,
 * because it derives the staging name from it again.
 */
#include "sync/local_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "journal/sync_journal.h"
#include "localfs/file_event_queue.h"
#include "localfs/local_state.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"
#include "platform/trash.h"
#include "platform/tree_move.h"
#include "siteapi/site_api_client.h"
#include "siteapi/utf8_text.h"
#include "sync/activity_log.h"
#include "sync/engine_writes.h"
#include "sync/local_name.h"
#include "sync/path_rules.h"
#include "sync/send_file_event.h"
#include "sync/sync_session.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

// Passed to retrieveFile as its piece-size argument for every download.
constexpr int kPieceSize = 1500;

// Sets both access and modification time; AT_SYMLINK_NOFOLLOW sets a link's own times rather than
// its target's.
void setTimes(const std::string& path, int32_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// name with " <n>" put before its extension, kept within one name's length.
std::string numbered(const std::string& name, int n) {
  // Example: "a.txt" with n 2 gives "a 2.txt"; ".bashrc" counts as having no extension and gives
  // ".bashrc 2".
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot != 0;
  std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  const std::string suffix = " " + std::to_string(n);
  const size_t room = kMaxLocalNameBytes - extension.size() - suffix.size();
  if (stem.size() > room) stem.resize(utf8CutLength(stem, room));
  return stem + suffix + extension;
}

// lstat, so a dangling symlink still counts as taken.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

LocalActions::LocalActions(SyncSession& session) : session_(session) {}

std::string LocalActions::freeConflictPath(const std::string& path) const {
  const std::string folder = parentPath(path);
  const std::string name = ConflictCopyName(leafName(path), std::time(nullptr));
  std::string candidate = joinPath(folder, name);
  // The conflict stamp has one-second resolution, so a second conflict in the same second tries "
  // 2", " 3" and so on until a name is free.
  for (int n = 2; exists(candidate); ++n) candidate = joinPath(folder, numbered(name, n));
  return candidate;
}

void LocalActions::queue(const FileEvent& event) {
  session_.log(FormatStatus("Status*New file event for %s|EventType*%d", StatusText(event.path).c_str(), event.kind),
               0);
  session_.local().queue().mergeEvent(event);
}

void LocalActions::queueFolder(const std::string& folder) {
  queue(FileEvent{folder, "", FileEventKind::AddFolder});
  QueueFolderContents(folder, [this](FileEvent e) { queue(e); });
}

void LocalActions::dropQueued(const std::function<bool(const FileEvent&)>& drop) {
  session_.local().queue().edit([&](FileEventList& list) { list.remove_if(drop); });
}

std::optional<std::string> LocalActions::setAside(const std::string& path) {
  const std::string copy = freeConflictPath(path);
  LocalState& local = session_.local();
  // Suppressed before the rename, so the watcher drops the copy's appearance; the copy is then
  // queued explicitly below.
  SuppressPath(local, copy);
  if (!renameNoReplace(path, copy)) {
    session_.log(FormatStatus("Status*Keeping local copy of %s FAILED|SDKError*%s", StatusText(path).c_str(),
                              StatusText(std::strerror(errno)).c_str()),
                 1);
    return std::nullopt;
  }
  // The queued changes of the file were about the content that is now the
  // copy's: the copy goes up as a new file instead.
  dropQueued([&](const FileEvent& e) {
    return e.path == path && (e.kind == FileEventKind::AddFile || e.kind == FileEventKind::PublishFile);
  });
  queue(FileEvent{copy, "", FileEventKind::AddFile});
  session_.log(FormatStatus("Status*Conflict: %s changed here and on the server, local copy kept as %s",
                            StatusText(path).c_str(), StatusText(leafName(copy)).c_str()),
               0);
  return copy;
}

std::string LocalActions::beginDownload(const NodeObject& node, const std::string& path) {
  const std::string name = leafName(path);
  LocalState& local = session_.local();
  SuppressPath(local, path);
  session_.ui().setToolTip(FormatStatus("Downloading %.46s", name.c_str()));
  session_.log(FormatStatus("Status*Retrieving %s|FID*%d", StatusText(name).c_str(), node.fid), 0);
  // Cleared again by finishDownload on success and failure alike.
  local.busy().SetBusy(path, true);
  // The download lands under a staging name and takes its place only when
  // complete, so a failed transfer never leaves a truncated file behind.
  return joinPath(parentPath(path), DownloadStagingName(name));
}

LocalActions::Fetched LocalActions::fetch(SiteApiClient& client, const NodeObject& node, const std::string& staging,
                                          UserInterface& ui) {
  Fetched out;
  // A version of zero or less is sent as 0.
  const int32_t version = node.currentVersion > 0 ? node.currentVersion : 0;
  out.ok = client.retrieveFile(version, node.fid, staging, [&ui](int p) { ui.showProgress(p); }, kPieceSize,
                               node.fileSize);
  if (!out.ok) out.error = client.errorText();
  struct stat st {};
  // A negative fileSize skips the check; otherwise, for example, 900 bytes staged for a node of
  // 1000 turns a reported success into a failure.
  if (out.ok && node.fileSize >= 0 && (::stat(staging.c_str(), &st) != 0 || st.st_size != node.fileSize)) {
    out.ok = false;
    out.error = "The download ended before the whole file arrived";
  }
  return out;
}

bool LocalActions::finishDownload(const NodeObject& node, const std::string& path,
                                  const std::optional<FileIdentity>& inStep, const Fetched& fetched) {
  const std::string name = leafName(path);
  const std::string staging = joinPath(parentPath(path), DownloadStagingName(name));
  const int32_t version = node.currentVersion > 0 ? node.currentVersion : 0;
  bool ok = fetched.ok;
  std::string error = fetched.error;
  FileIdentity current;
  const bool present = readFileIdentity(path, current);
  if (ok && !present) setTimes(staging, node.creationDate);  // a new file takes the server's time
  // Three cases: nothing at path (new file, takes the server's time), the in-step file (replaced),
  // or anything else (set aside first, then placed without replacing).
  if (ok && present && !(inStep && current == *inStep)) {
    // Something else is in the way (a local change, a file of the same
    // name): it stays, under a conflict-copy name.
    ok = setAside(path).has_value();
    if (!ok) error = "Cannot keep the local copy of " + path;
  }
  if (ok) {
    const bool replacing = present && inStep && current == *inStep;
    ok = replacing ? ::rename(staging.c_str(), path.c_str()) == 0 : renameNoReplace(staging, path);
    if (!ok) error = "Cannot put the download in place of " + path + ": " + std::strerror(errno);
  }
  // Any failure, including a failed fetch, removes the staging file.
  if (!ok) ::unlink(staging.c_str());
  session_.local().busy().SetBusy(path, false);
  if (!ok) {
    session_.log(FormatStatus("Status*Retrieving %s FAILED|FID*%d|SDKError*%s", StatusText(name).c_str(), node.fid,
                              StatusText(error).c_str()),
                 1);
    return false;
  }
  FileIdentity placed;
  // Identity is read after the rename, so the journal holds the placed file's identity.
  readFileIdentity(path, placed);
  session_.journal().put(JournalEntry{path, node.fid, false, placed, version});
  session_.journal().clearLocalOnly(path);
  return true;
}

bool LocalActions::makeFolder(const std::string& path, int32_t fid) {
  // Suppressed before it appears, so the watcher never reports it back.
  SuppressPath(session_.local(), path);
  // An existing entry at path is accepted and journalled like a new folder.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    session_.log(FormatStatus("Status*Creating Folder %s FAILED|SDKError*%s", StatusText(path).c_str(),
                              StatusText(std::strerror(errno)).c_str()),
                 0);
    return false;
  }
  setFileAttributes(path, kFileAttributeNormal);
  FileIdentity identity;
  readFileIdentity(path, identity);
  // Only the inode of the folder's identity is journalled; the other fields are zero.
  session_.journal().put(JournalEntry{path, fid, true, FileIdentity{0, 0, identity.inode, 0}, 0});
  return true;
}

bool LocalActions::move(const std::string& from, const std::string& to) {
  LocalState& local = session_.local();
  // The whole source tree is suppressed before the move and the destination tree again after it,
  // since the items then live under the new path.
  SuppressTree(local, from, true);
  SuppressPath(local, to);
  std::string err;
  if (!movePath(from, to, &err)) {
    session_.log(FormatStatus("Status*Moving %s to %s FAILED|SDKError*%s", StatusText(from).c_str(),
                              StatusText(to).c_str(), StatusText(err).c_str()),
                 0);
    return false;
  }
  SuppressTree(local, to, true);
  local.queue().edit([&](FileEventList& list) {
    for (FileEvent& e : list) {
      // Example: moving "/h/a" to "/h/b" rewrites a queued "/h/a/x.txt" to "/h/b/x.txt", in either
      // the first or the second path.
      if (IsAtOrBeneath(e.path, from)) e.path = Rebase(e.path, from, to);
      if (!e.secondPath.empty() && IsAtOrBeneath(e.secondPath, from)) e.secondPath = Rebase(e.secondPath, from, to);
    }
  });
  return true;
}

bool LocalActions::trash(const std::string& path, const char* message) {
  SuppressTree(session_.local(), path, true);
  // Logged before the attempt, so the log shows the deletion even when it fails.
  session_.log(FormatStatus(message, StatusText(path).c_str()), 0);
  std::string err;
  if (!moveToTrash(path, &err)) {
    session_.log(FormatStatus("Status*Deleting %s FAILED|SDKError*%s", StatusText(path).c_str(),
                              StatusText(err).c_str()),
                 0);
    return false;
  }
  return true;
}

}  // namespace vxa
