#include "sync/send_file_event.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <optional>

#include "localfs/file_event_sink.h"
#include "platform/directory_reader.h"
#include "platform/file_attributes.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "siteapi/site_api_client.h"
#include "sync/activity_log.h"
#include "sync/local_tree_access.h"
#include "sync/sync_session.h"
#include "ui/user_interface.h"

namespace vxa {
namespace {

// Descriptions are never offered; every call sends an empty one.
const std::optional<std::string> kNoDescription = std::string();
constexpr int kPieceSize = 1500;

class EventSender {
 public:
  EventSender(const FileEvent& event, SyncSession& session)
      : event_(event), session_(session), client_(*session.sendClient), ui_(session.ui()) {}

  bool send();

 private:
  bool checkAccount();
  std::optional<int64_t> checkFile();
  void showAccountDialog();
  FID parentFid(const std::string& path) const;
  ProgressFunction progress() {
    return [this](int percent) { ui_.showProgress(percent); };
  }
  void log(const std::string& message, int show) { LogActivity(message, show); }
  std::string error() const { return StatusText(client_.errorText()); }

  bool addFile();
  bool addFolder();
  bool removeItem(bool folder);
  bool publishFile();
  bool moveItem(bool folder);
  bool renameItem(bool folder);

  const FileEvent& event_;
  SyncSession& session_;
  SiteApiClient& client_;
  UserInterface& ui_;
  std::unique_ptr<UserAccountObject> account_;
};


void EventSender::showAccountDialog() {
  SettingsStore settings = session_.settings();
  std::string message, url, linkText;
  settings.readText("AccountInfoMessage", message);
  settings.readText("AccountInfoURL", url);
  settings.readText("AccountInfoLinkText", linkText);
  ui_.showErrorDialog(message, url, linkText);
}

bool EventSender::checkAccount() {
  account_ = client_.getUserAccount();
  if (!account_) {
    log(FormatStatus("Status*Logging in user %s", StatusText(session_.loginId()).c_str()), 0);
    showAccountDialog();
    return false;
  }
  // An account record without an expiry date has none.
  const int32_t expires = account_->accountExpirationDate;
  if (expires != kUnsetInteger && static_cast<int64_t>(expires) < static_cast<int64_t>(std::time(nullptr))) {
    log("Status*User account expired", 0);
    showAccountDialog();
    return false;
  }
  return true;
}

// Opens the file to see that it is there and takes its size; the size is
// checked against the quota the account has left.
std::optional<int64_t> EventSender::checkFile() {
  const std::string& path = event_.path;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    log(FormatStatus("Status*File not found %s", StatusText(path).c_str()), 0);
    return std::nullopt;
  }
  const int64_t size = st.st_size;
  const double available = account_->quotaAvailable;
  if (available != static_cast<double>(kUnsetInteger) && static_cast<double>(size) > available) {
    log(FormatStatus("Status*Cannot publish, %s over quota", StatusText(path).c_str()), 0);
    showAccountDialog();
    return std::nullopt;
  }
  return size;
}

FID EventSender::parentFid(const std::string& path) const {
  const std::string parent = parentPath(path);
  FID fid = LookUpFid(parent);
  // The home folder stands for the root folder even before a pass recorded it.
  if (fid <= 0 && parent == session_.homeDir() && session_.rootFid.load() > 0)
    fid = session_.rootFid.load();
  return fid;
}

bool EventSender::send() {
  if (!checkAccount()) return false;
  switch (event_.kind) {
    case FileEventKind::AddFile: return addFile();
    case FileEventKind::AddFolder: return addFolder();
    case FileEventKind::RemoveFile: return removeItem(false);
    case FileEventKind::RemoveFolder: return removeItem(true);
    case FileEventKind::PublishFile: return publishFile();
    case FileEventKind::MoveFile: return moveItem(false);
    case FileEventKind::MoveFolder: return moveItem(true);
    case FileEventKind::RenameFile: return renameItem(false);
    case FileEventKind::RenameFolder: return renameItem(true);
    default: return true;  // nothing to send
  }
}

bool EventSender::addFile() {
  const std::string& path = event_.path;
  const FID parent = parentFid(path);
  const auto size = checkFile();
  if (!size) return false;
  const std::string name = leafName(path);
  ui_.setToolTip(FormatStatus("Publishing %.47s", name.c_str()));
  log(FormatStatus("Status*Publishing %s|ParentFID*%d|Size*%lld", StatusText(path).c_str(), parent,
                   static_cast<long long>(*size)),
      0);
  const FID fid = client_.publishFile(path, name, kNoDescription, parent, progress(), kPieceSize);
  if (fid <= 0) {
    log(FormatStatus("Status*Publishing %s Failed|ParentFID*%d|FID*%d|SDKError*%s", StatusText(path).c_str(),
                     parent, fid, error().c_str()),
        1);
  } else {
    StoreFid(path, fid);
  }
  return true;
}

bool EventSender::addFolder() {
  const std::string& path = event_.path;
  const FID parent = parentFid(path);
  if (LookUpFid(path) >= 1) return true;  // already on the server
  const std::string name = leafName(path);
  FID fid = 0;
  if (parent != 0) {
    log(FormatStatus("Status*Creating Folder %s", StatusText(path).c_str()), 0);
    fid = client_.createFolder(name, kNoDescription, parent);
    if (fid <= 0)
      log(FormatStatus("Status*Creating Folder %s FAILED|SDKError*%s", StatusText(path).c_str(), error().c_str()), 1);
  } else {
    log(FormatStatus("Status*Creating TeamRoom %s", StatusText(path).c_str()), 0);
    fid = client_.createTeamroom(name, kNoDescription);
    if (fid <= 0) log(FormatStatus("Status*Creating TeamRoom %s FAILED", StatusText(path).c_str()), 1);
  }
  StoreFid(path, fid);
  return true;
}

bool EventSender::removeItem(bool folder) {
  const std::string& path = event_.path;
  const FID fid = LookUpFid(path);
  ErasePathFromTree(path);
  log(FormatStatus(folder ? "Status*Removing Folder %s|FID*%d" : "Status*Removing %s|FID*%d",
                   StatusText(path).c_str(), fid),
      0);
  // An item the server never knew has nothing to delete there.
  if (fid <= 0) return true;
  bool ok;
  if (folder) {
    ok = client_.deleteFolder(fid);
  } else {
    client_.lockFile(fid, 0, true);
    ok = client_.deleteFile(fid);
  }
  if (!ok) {
    log(FormatStatus(folder ? "Status*Removing Folder %s FAILED|FID*%d|SDKError*%s"
                            : "Status*Removing %s FAILED|FID*%d|SDKError*%s",
                     StatusText(path).c_str(), fid, error().c_str()),
        1);
  }
  return true;
}

bool EventSender::publishFile() {
  const std::string& path = event_.path;
  const FID fid = LookUpFid(path);
  // A file the server does not know (yet, or any more) goes up as a new file.
  if (fid <= 0) return addFile();
  const bool keepVersions = session_.keepVersions.load();
  log(FormatStatus(keepVersions ? "Status*Publishing Version %s|FID*%d" : "Status*Publishing %s|FID*%d",
                   StatusText(path).c_str(), fid),
      0);
  if (!checkFile()) return false;
  const std::string name = leafName(path);
  ui_.setToolTip(keepVersions ? FormatStatus("Publishing Version %.39s", name.c_str())
                              : FormatStatus("Publishing %.47s", name.c_str()));
  bool ok;
  if (keepVersions) {
    ok = client_.publishVersionFile(path, kNoDescription, fid, progress(), kPieceSize);
  } else {
    // The new file first; the old one goes only once the new one is safe.
    // A server that took the new file as a new version of the old one (same
    // FID) keeps it: deleting that FID would delete the new content.
    const FID newFid =
        client_.publishFile(path, name, kNoDescription, parentFid(path), progress(), kPieceSize);
    ok = newFid > 0;
    if (ok) {
      StoreFid(path, newFid);
      if (newFid != fid) client_.deleteFile(fid);  // a failure here is not reported
    }
  }
  if (!ok) {
    log(FormatStatus(keepVersions ? "Status*Publishing Version %s FAILED|FID*%d|SDKError*%s"
                                  : "Status*Publishing %s FAILED|FID*%d|SDKError*%s",
                     StatusText(path).c_str(), fid, error().c_str()),
        1);
  }
  return true;
}

bool EventSender::moveItem(bool folder) {
  const std::string& path = event_.path;
  const std::string& old = event_.secondPath;
  FID fid;
  if (folder) {
    // The queue merge already carried the folder's FIDs to the new path.
    fid = LookUpFid(path);
  } else {
    fid = LookUpFid(old);
    RenamePathInTree(old, path);
  }
  log(FormatStatus("Status*Moving %s to %s|FID*%d", StatusText(old).c_str(), StatusText(path).c_str(), fid), 0);
  const FID newParent = parentFid(path);
  if (!client_.moveFid(fid, newParent)) {
    log(FormatStatus(folder ? "Status*Moving %s to %s FAILED|FID*%d|SDKError*%s"
                            : "Status*Moving %s to %sFAILED|FID*%d|SDKError*%s",
                     StatusText(old).c_str(), StatusText(path).c_str(), fid, error().c_str()),
        1);
  }
  return true;
}

bool EventSender::renameItem(bool folder) {
  const std::string& path = event_.path;
  const std::string& old = event_.secondPath;
  const std::string name = leafName(path);
  FID fid;
  if (folder) {
    fid = LookUpFid(path);
    RenamePathInTree(old, path);
  } else {
    fid = LookUpFid(old);
    RenamePathInTree(old, path);
  }
  log(FormatStatus("Status*Renaming %s to %s|FID*%d", StatusText(old).c_str(), StatusText(path).c_str(), fid), 0);
  bool ok;
  if (folder) {
    ok = client_.setFidProperties(fid, std::nullopt, std::nullopt, std::nullopt, name);
  } else {
    client_.lockFile(fid, 0, true);
    ok = client_.setFidProperties(fid, std::nullopt, std::nullopt, std::nullopt, name);
    const std::string renameError = client_.errorText();
    client_.lockFile(fid, 0, false);  // also after a failed rename
    if (!ok) {
      log(FormatStatus("Status*Renaming %s to %s FAILED|FID*%d|SDKError*%s", StatusText(old).c_str(), StatusText(path).c_str(),
                       fid, StatusText(renameError).c_str()),
          1);
    }
    return true;
  }
  if (!ok) {
    log(FormatStatus("Status*Renaming %s to %s FAILED|FID*%d|SDKError*%s", StatusText(old).c_str(), StatusText(path).c_str(),
                     fid, error().c_str()),
        0);
  }
  return true;
}

void queueContents(const std::string& folder, const std::function<void(FileEvent)>& sink) {
  DirectoryReader reader(folder);
  if (!reader.isOpen()) return;
  DirectoryEntry entry;
  while (reader.next(entry)) {
    if (entry.name == "." || entry.name == "..") continue;
    if (entry.attributes & kFileAttributeSystem) continue;
    const bool isFolder = entry.attributes & kFileAttributeDirectory;
    if (!isFolder && (entry.name.front() == '~' || ::strcasecmp(entry.name.c_str(), "desktop.ini") == 0 ||
                      (entry.attributes & kFileAttributeTemporary)))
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

bool SendFileEvent(const FileEvent& event, SyncSession& session) {
  std::lock_guard<std::recursive_mutex> lock(session.sendMutex);
  if (!session.sendClient) return false;
  return EventSender(event, session).send();
}

void QueueFolderContents(const std::string& folder, const std::function<void(FileEvent)>& sink) {
  queueContents(folder, sink ? sink : std::function<void(FileEvent)>(HandleFileEvent));
}

}  // namespace vxa
