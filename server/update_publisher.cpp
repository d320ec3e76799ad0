#include "server/update_publisher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "server/node_name.h"

namespace vxa {

namespace {

const char kAdminMachine[] = "vxa-server-admin";

bool validVersion(const std::string& version) {
  return !version.empty() && version.size() <= 15 &&
         std::all_of(version.begin(), version.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ','; });
}

// Name -> is-folder of the regular files and folders in path, or false.
bool listLocal(const std::string& path, std::map<std::string, bool>& out, std::string& err) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    err = "cannot read folder " + path + ": " + std::strerror(errno);
    return false;
  }
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat((path + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) out[name] = true;
    if (S_ISREG(st.st_mode)) out[name] = false;
  }
  ::closedir(dir);
  return true;
}

bool readFully(int fd, char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool UpdatePublisher::publish(const std::string& localFolder, const std::string& version,
                              UpdatePublishReport& report, std::string& err) {
  if (!validVersion(version)) {
    err = "The version must be 1 to 15 characters of digits, \".\" and \",\" (e.g. 4.1.0.12)";
    return false;
  }
  struct stat st {};
  if (::stat(localFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    err = localFolder + " is not a folder";
    return false;
  }
  AccountRecord account;
  if (!storage_.accounts().findByLogin(kUpdateLogin, account)) {
    AccountChange change;
    change.password = kUpdatePassword;
    bool created = false;
    if (!storage_.accounts().addOrUpdate(kUpdateLogin, change, now_, created, err) ||
        !storage_.accounts().findByLogin(kUpdateLogin, account)) {
      return false;
    }
  }
  account_ = account.id;
  int32_t top = storage_.nodes().topFolder(account_);
  if (top == 0) {
    err = "the update account has no top-level folder";
    return false;
  }
  int32_t kte = 0;
  std::string text = version;
  if (!storage_.nodes().createFolder(account_, top, kUpdateFolder, "", kNodeFolder, now_, kte,
                                     err) ||
      !storage_.nodes().setProperties(account_, kte, nullptr, &text, kAdminMachine, now_, err)) {
    return false;
  }
  report.folderFid = kte;
  return mirror(localFolder, kte, report, err);
}

bool UpdatePublisher::mirror(const std::string& localFolder, int32_t fid,
                             UpdatePublishReport& report, std::string& err) {
  std::map<std::string, bool> local;
  std::vector<NodeRecord> remote;
  if (!listLocal(localFolder, local, err) ||
      !storage_.nodes().children(account_, fid, kAdminMachine, now_, remote, err)) {
    return false;
  }
  std::map<std::string, NodeRecord> byName;
  for (NodeRecord& n : remote) byName[n.name] = std::move(n);
  NodeStore& nodes = storage_.nodes();
  // Server items that are gone locally, or changed between file and folder.
  for (const auto& [name, node] : byName) {
    auto it = local.find(name);
    if (it != local.end() && it->second == isFolderType(node.nodeType)) continue;
    std::vector<std::string> blobs;
    if (!nodes.remove(account_, node.fid, isFolderType(node.nodeType), kAdminMachine, now_, blobs,
                      err)) {
      return false;
    }
    for (const std::string& blob : blobs) storage_.blobs().remove(blob);
    ++report.itemsRemoved;
  }
  for (const auto& [name, isFolder] : local) {
    if (!checkNodeName(name, err)) {
      err = localFolder + "/" + name + ": " + err;
      return false;
    }
    const std::string path = localFolder + "/" + name;
    auto existing = byName.find(name);
    const bool present = existing != byName.end() && isFolderType(existing->second.nodeType) == isFolder;
    if (isFolder) {
      int32_t child = 0;
      if (!nodes.createFolder(account_, fid, name, "", kNodeFolder, now_, child, err)) return false;
      if (!present) ++report.foldersCreated;
      if (!mirror(path, child, report, err)) return false;
    } else if (present && sameContent(path, existing->second.fid)) {
      ++report.filesUnchanged;
    } else if (!publishFile(path, fid, name, report, err)) {
      return false;
    }
  }
  return true;
}

bool UpdatePublisher::publishFile(const std::string& path, int32_t parent, const std::string& name,
                                  UpdatePublishReport& report, std::string& err) {
  UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) {
    err = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  BlobWriter writer(storage_.blobs());
  if (!writer.begin(err)) return false;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    if (!writer.write(buffer, static_cast<std::size_t>(n), err)) return false;
  }
  if (!writer.finish(err)) return false;
  PublishTarget target;
  target.accountId = account_;
  target.machineId = kAdminMachine;
  target.parentFid = parent;
  target.name = name;
  target.replaceExisting = true;  // the folder mirrors what is published
  int32_t fid = 0;
  bool blobUsed = false;
  const bool committed = storage_.nodes().commitUpload(target, writer.name(), static_cast<int64_t>(writer.size()),
                                                       writer.contentHash(), now_, fid, blobUsed, err);
  if (!blobUsed) storage_.blobs().remove(writer.name());
  if (!committed) return false;
  ++report.filesPublished;
  return true;
}

bool UpdatePublisher::sameContent(const std::string& path, int32_t fid) {
  std::string blob, err;
  int64_t size = 0;
  int32_t version = 0;
  uint64_t storedSize = 0;
  if (!storage_.nodes().resolveVersion(account_, fid, 0, blob, size, version, err)) return false;
  UniqueFd stored = storage_.blobs().openForRead(blob, storedSize);
  UniqueFd local(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!stored || !local || ::fstat(local.get(), &st) != 0 ||
      static_cast<uint64_t>(st.st_size) != storedSize) {
    return false;
  }
  std::vector<char> a(65536), b(65536);
  for (uint64_t left = storedSize; left > 0;) {
    std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, a.size()));
    if (!readFully(stored.get(), a.data(), n) || !readFully(local.get(), b.data(), n) ||
        std::memcmp(a.data(), b.data(), n) != 0) {
      return false;
    }
    left -= n;
  }
  return true;
}

}  // namespace vxa
