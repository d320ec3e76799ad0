/*
 * Rebuilds a full NodeObject from one compact row: the kept numbers and flags are copied, and text
 * ids become owned strings.
 */
#include "siteapi/node_table.h"

namespace vxa {

NodeObject NodeTable::nodeObject(size_t i) const {
  const NodeRow& r = rows_[i];
  auto owned = [&](uint32_t id) -> std::optional<std::string> {
    // An absent id becomes nullopt, as for a member that never arrived. Any other id is copied out
    // of the pool, so the result outlives the table. The index i is not checked and must be below
    // size().
    if (id == TextPool::kAbsent) return std::nullopt;
    return std::string(texts_.text(id));
  };
  NodeObject n;
  n.name = owned(r.name);
  n.fid = r.fid;
  n.parentFID = r.parentFID;
  n.nodeType = r.nodeType;
  n.creationDate = r.creationDate;
  n.currentVersion = r.currentVersion;
  n.upToDate = r.upToDate;
  n.lockState = r.lockState;
  n.fileSize = r.fileSize;
  n.contentHash = owned(r.contentHash);
  n.lockLocation = owned(r.lockLocation);
  return n;
}

}  // namespace vxa
