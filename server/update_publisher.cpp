/*
 * Publishes a local folder as the update folder of a dedicated account and signs what was stored.
 * publish finds or creates the account, sets account_, and creates or reuses the update folder
 * under the account's top folder with the version as its text. mirror then makes the folder's tree
 * match the local one. sign builds one manifest from the stored blobs and another from the local
 * files, and signs only when they agree. account_ must be set by publish before mirror, sign or
 * their helpers run, and node calls that name a machine use kAdminMachine.
 */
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

#include "update/signature/update_manifest.h"
#include "update/signature/update_signature_file.h"
#include "server/node_name.h"
#include "siteapi/content_hash.h"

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
    // lstat does not follow links, so symbolic links are skipped, like entries that vanish or are
    // neither folder nor regular file.
    if (::lstat((path + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) out[name] = true;
    if (S_ISREG(st.st_mode)) out[name] = false;
  }
  ::closedir(dir);
  return true;
}

// The folders and regular files below folder, as mirror() takes them, into
// out with paths below prefix.
bool addLocalItems(const std::string& folder, const std::string& prefix, UpdateManifest& out,
                   std::string& err) {
  // The map is ordered by name, so items go into the manifest in a fixed order, each folder before
  // its contents: a folder lib holding x.dll gives lib, then lib/x.dll.
  std::map<std::string, bool> items;
  if (!listLocal(folder, items, err)) return false;
  for (const auto& [name, isFolder] : items) {
    const std::string path = prefix.empty() ? name : prefix + "/" + name;
    if (isFolder) {
      if (!out.addFolder(path, err) || !addLocalItems(folder + "/" + name, path, out, err)) {
        return false;
      }
      continue;
    }
    const std::optional<std::string> hash = FileContentHash(folder + "/" + name);
    if (!hash) {
      err = "cannot read " + folder + "/" + name;
      return false;
    }
    if (!out.addFile(path, *hash, err)) return false;
  }
  return true;
}

// Fills size bytes, retrying on EINTR; end of file before that counts as failure.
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
                              const UpdateSigningKey& key, UpdatePublishReport& report,
                              std::string& err) {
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
  // A missing update account is created with kUpdatePassword and looked up again for its id.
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
  // A topFolder of 0 means the account has none.
  if (top == 0) {
    err = "the update account has no top-level folder";
    return false;
  }
  int32_t kte = 0;
  std::string text = version;
  // storedManifest later requires the folder's description to equal version, so a text that did
  // not take stops the signing.
  if (!storage_.nodes().createFolder(account_, top, kUpdateFolder, "", kNodeFolder, now_, kte,
                                     err) ||
      !storage_.nodes().setProperties(account_, kte, nullptr, &text, kAdminMachine, now_, err)) {
    return false;
  }
  report.folderFid = kte;
  // sign runs only after a whole mirror; the signature file goes into the top folder, beside the
  // update folder, so mirror never removes it and it is not part of the manifest.
  return mirror(localFolder, kte, report, err) &&
         sign(localFolder, kte, top, version, key, report, err);
}

bool UpdatePublisher::sign(const std::string& localFolder, int32_t fid, int32_t parent,
                           const std::string& version, const UpdateSigningKey& key,
                           UpdatePublishReport& report, std::string& err) {
  // What engines will receive must be what the local folder holds: a
  // difference (the local folder changed meanwhile, or stored bytes that do
  // not match their record) is not signed.
  UpdateManifest stored, local(version);
  // local is built with version and stored with the folder's description, which storedManifest has
  // checked equals version.
  if (!storedManifest(fid, version, stored, err) || !addLocalItems(localFolder, "", local, err)) {
    return false;
  }
  // Only when both manifests give the same signed bytes is anything signed, and those stored bytes
  // are what the key signs.
  if (stored.signedBytes() != local.signedBytes()) {
    err = "the update folder on the server is not what " + localFolder +
          " holds (it changed while publishing, or stored bytes differ from their records); "
          "nothing was signed, publish again";
    return false;
  }
  UpdateSignatureFile file;
  file.signedBytes = stored.signedBytes();
  if (!key.sign(file.signedBytes, file.signature, err)) return false;
  const std::string text = file.text();
  BlobWriter writer(storage_.blobs());
  // The signature text becomes a blob and is committed as kUpdateSignatureFileName, replacing any
  // earlier one.
  if (!writer.begin(err) || !writer.write(text.data(), text.size(), err) || !writer.finish(err) ||
      !commitBlob(writer, parent, kUpdateSignatureFileName, report.signatureFid, err)) {
    return false;
  }
  report.signedItems = static_cast<int>(stored.size());
  return true;
}

bool UpdatePublisher::storedManifest(int32_t fid, const std::string& version, UpdateManifest& out,
                                     std::string& err) {
  // The version text as the server stores and sends it.
  NodeRecord folder;
  std::vector<NodeRecord> nodes;
  if (!storage_.nodes().get(account_, fid, kAdminMachine, now_, folder, err) ||
      !storage_.nodes().descendants(account_, fid, kAdminMachine, now_, nodes, err)) {
    return false;
  }
  if (folder.description != version) {
    err = "the update folder's version text did not take";
    return false;
  }
  // Paths relative to the update folder; parents come before their children.
  std::map<int32_t, std::string> paths = {{fid, ""}};
  UpdateManifest manifest(folder.description);
  for (const NodeRecord& node : nodes) {
    // The update folder maps to the empty path, so its direct children get their bare names; a
    // node whose parent was not yet seen fails instead of getting a wrong path.
    auto parentPath = paths.find(node.parentFid);
    if (parentPath == paths.end()) {
      err = "the update folder's tree is not whole (FID " + std::to_string(node.fid) + ")";
      return false;
    }
    const std::string path = parentPath->second.empty() ? node.name
                                                        : parentPath->second + "/" + node.name;
    paths[node.fid] = path;
    if (isFolderType(node.nodeType)) {
      if (!manifest.addFolder(path, err)) return false;
      continue;
    }
    // The hash of the bytes the server will send, read from the stored blob.
    std::string blob;
    int64_t size = 0;
    int32_t storedVersion = 0;
    // Version 0 resolves to the current version.
    if (!storage_.nodes().resolveVersion(account_, node.fid, 0, blob, size, storedVersion, err)) {
      return false;
    }
    // The hash is of the blob file on disk, not of the record, so stored bytes changed behind the
    // server's back show up as a difference.
    const std::optional<std::string> hash = FileContentHash(storage_.blobs().pathOf(blob));
    if (!hash) {
      err = "cannot read the stored content of " + path;
      return false;
    }
    if (!manifest.addFile(path, *hash, err)) return false;
  }
  out = std::move(manifest);
  return true;
}

bool UpdatePublisher::commitBlob(BlobWriter& writer, int32_t parent, const std::string& name,
                                 int32_t& fid, std::string& err) {
  PublishTarget target;
  target.accountId = account_;
  target.machineId = kAdminMachine;
  target.parentFid = parent;
  target.name = name;
  target.replaceExisting = true;  // the folder mirrors what is published
  bool blobUsed = false;
  const bool committed =
      storage_.nodes().commitUpload(target, writer.name(), static_cast<int64_t>(writer.size()),
                                    writer.contentHash(), now_, fid, blobUsed, err);
  // Whenever commitUpload reports the blob unused, its file is deleted; blobUsed starts false, so
  // the file is also deleted if the call never sets it.
  if (!blobUsed) storage_.blobs().remove(writer.name());
  return committed;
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
  // byName keeps the entries removed below, and in the second loop a file-folder change makes
  // present false, so such an item is created anew rather than reused.
  for (NodeRecord& n : remote) byName[n.name] = std::move(n);
  NodeStore& nodes = storage_.nodes();
  // Server items that are gone locally, or changed between file and folder.
  for (const auto& [name, node] : byName) {
    auto it = local.find(name);
    // Kept when the local item exists with the same kind; otherwise the node is removed, and the
    // blobs that remove returns are deleted from disk after the node is gone.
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
    // A local name the node store would refuse stops the mirror, with the local path added to the
    // message.
    if (!checkNodeName(name, err)) {
      err = localFolder + "/" + name + ": " + err;
      return false;
    }
    const std::string path = localFolder + "/" + name;
    auto existing = byName.find(name);
    const bool present = existing != byName.end() && isFolderType(existing->second.nodeType) == isFolder;
    if (isFolder) {
      int32_t child = 0;
      // createFolder is called for existing folders too; only one that was not present counts as
      // created.
      if (!nodes.createFolder(account_, fid, name, "", kNodeFolder, now_, child, err)) return false;
      if (!present) ++report.foldersCreated;
      if (!mirror(path, child, report, err)) return false;
    } else if (present && sameContent(path, existing->second.fid)) {
      ++report.filesUnchanged;
    } else {
      // Stored bytes that differ from the local file although their record
      // names the local file's hash were changed behind the server's back;
      // an upload of the same content would add no version and keep them,
      // so the file is published anew.
      if (present && FileContentHash(path) == existing->second.contentHash) {
        std::vector<std::string> blobs;
        if (!nodes.remove(account_, existing->second.fid, false, kAdminMachine, now_, blobs, err)) {
          return false;
        }
        for (const std::string& blob : blobs) storage_.blobs().remove(blob);
      }
      if (!publishFile(path, fid, name, report, err)) return false;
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
  // The file is streamed into a new blob in 64 KiB reads, retrying on EINTR; a read of 0 ends it.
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
  int32_t fid = 0;
  if (!writer.finish(err) || !commitBlob(writer, parent, name, fid, err)) return false;
  ++report.filesPublished;
  return true;
}

bool UpdatePublisher::sameContent(const std::string& path, int32_t fid) {
  std::string blob, err;
  int64_t size = 0;
  int32_t version = 0;
  uint64_t storedSize = 0;
  // Any failure, including an unresolvable node, answers false, which makes mirror publish the
  // file again.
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
    // Example: 100000 bytes are compared as 65536, then 34464.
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
