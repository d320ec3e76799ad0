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

void NodeStore::completeRecord(NodeRecord& out, bool hasLock, int64_t now) const {
  out.locked = hasLock && out.lockDate + lockSeconds_ > now;
  out.upToDate = isFolderType(out.nodeType) || (out.version > 0 && out.heldVersion == out.version);
}

}  // namespace vxa
