#include "sync/server_tree.h"

#include "siteapi/site_api_client.h"

namespace vxa {

bool ServerTree::fetch(SiteApiClient& client, int32_t root) {
  nodes_.clear();
  byFid_.clear();
  children_.clear();
  auto nodes = root > 0 ? client.getDescendantNodes(root) : std::nullopt;
  if (!nodes) return false;
  nodes_ = std::move(*nodes);
  for (const NodeObject& n : nodes_) {
    if (n.fid <= 0 || (!isFolder(n) && !isFile(n))) continue;  // the end record, other kinds
    byFid_[n.fid] = &n;
    children_[n.parentFID].push_back(&n);
  }
  return true;
}

const NodeObject* ServerTree::node(int32_t fid) const {
  auto it = byFid_.find(fid);
  return it == byFid_.end() ? nullptr : it->second;
}

const std::vector<const NodeObject*>& ServerTree::children(int32_t fid) const {
  static const std::vector<const NodeObject*> none;
  auto it = children_.find(fid);
  return it == children_.end() ? none : it->second;
}

}  // namespace vxa
