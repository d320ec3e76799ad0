/*
 * Holds the parts of NodeStore that do not depend on the database: the texts of refusals, the
 * fields derived from a read record, and the checks each change must pass. The lock checks read
 * NodeRecord::locked, so they expect a record already passed through completeRecord.
 */
#include "server/node_store.h"

namespace vxa {

const char NodeStore::kLockedText[] = "The file is locked by another machine";

std::string NodeStore::noNode(int32_t fid) {
  return "No file or folder with FID " + std::to_string(fid);
}

std::string NodeStore::nameTaken(const std::string& name) {
  return "An item named \"" + name + "\" already exists in that folder";
}

std::string NodeStore::quotaExceeded(int64_t size, int64_t available) {
  return "Quota exceeded: " + std::to_string(size) + " bytes sent, " + std::to_string(available) +
         " bytes available";
}

// A lock is live only while lockDate + lockSeconds is later than now. With lockSeconds 600 and
// lockDate 1000, it is live at 1599 and lapsed at 1600. A file is up to date only when it has a
// version and this machine holds exactly that version.
void NodeStore::completeRecord(NodeRecord& out, bool hasLock, int64_t now) const {
  out.locked = hasLock && out.lockDate + lockSeconds_ > now;
  out.upToDate = isFolderType(out.nodeType) || (out.version > 0 && out.heldVersion == out.version);
}

// The only refusals are the top folder and a type mismatch; a lock held by another machine does
// not block a removal here.
bool NodeStore::mayRemove(const NodeRecord& node, bool folder, std::string& err) {
  if (node.nodeType == kNodeTopFolder) {
    err = "The account's top-level folder cannot be deleted";
    return false;
  }
  if (folder != isFolderType(node.nodeType)) {
    err = "FID " + std::to_string(node.fid) + (folder ? " is not a folder" : " is not a file");
    return false;
  }
  return true;
}

bool NodeStore::mayMove(const NodeRecord& node, const std::string& machine, std::string& err) const {
  if (node.nodeType == kNodeTopFolder) {
    err = "The account's top-level folder cannot be moved";
    return false;
  }
  if (lockedByOther(node, machine)) {
    err = kLockedText;
    return false;
  }
  return true;
}

bool NodeStore::mayChangeProperties(const NodeRecord& node, const std::string* name,
                                    const std::string& machine, std::string& err) const {
  if (lockedByOther(node, machine)) {
    err = kLockedText;
    return false;
  }
  // Renaming the top folder is refused only when the name actually changes; sending its current
  // name passes.
  if (name != nullptr && *name != node.name && node.nodeType == kNodeTopFolder) {
    err = "The account's top-level folder cannot be renamed";
    return false;
  }
  return true;
}

bool NodeStore::mayLock(const NodeRecord& node, const std::string& machine, std::string& err) const {
  if (node.nodeType != kNodeFile) {
    err = "Only files can be locked";
    return false;
  }
  if (lockedByOther(node, machine)) {
    err = kLockedText;
    return false;
  }
  return true;
}

bool NodeStore::mayPublishOver(const PublishTarget& target, const NodeRecord& existing,
                               bool haveExisting, std::string& err) const {
  // For a new version, the FID named something other than a file. For a new file, a folder already
  // has the name, so the refusal is worded as a taken name.
  if (haveExisting && existing.nodeType != kNodeFile) {
    err = target.newVersion ? "FID " + std::to_string(target.fid) + " is not a file"
                            : nameTaken(target.name);
    return false;
  }
  if (haveExisting && lockedByOther(existing, target.machineId)) {
    err = kLockedText;
    return false;
  }
  return true;
}

bool NodeStore::mayStoreUpload(const PublishTarget& target, const NodeRecord& existing,
                               bool haveExisting, const std::string& hash, bool& sameContent,
                               std::string& err) {
  // The same content again (a step repeated after a crash, or the same
  // file made on two machines): no new version; this machine holds it.
  sameContent = haveExisting && !existing.contentHash.empty() && existing.contentHash == hash;
  // Equal content passes even for a new file without replaceExisting. Different content over an
  // existing file is refused unless the upload is a new version or replaceExisting is set. An
  // empty stored hash never counts as the same content.
  if (!sameContent && haveExisting && !target.newVersion && !target.replaceExisting) {
    err = nameTaken(target.name);
    return false;
  }
  return true;
}

}  // namespace vxa
