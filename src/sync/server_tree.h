#pragma once
// The user's tree on the server as one getDescendantNodes call gives it,
// indexed by FID and by parent.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "siteapi/node_object.h"

namespace vxa {

class SiteApiClient;

class ServerTree {
 public:
  // Fetches everything below root. False when the call failed.
  bool fetch(SiteApiClient& client, int32_t root);

  const NodeObject* node(int32_t fid) const;
  // The children of fid in the order of the answer.
  const std::vector<const NodeObject*>& children(int32_t fid) const;
  // Nodes below the root (files and folders).
  size_t size() const { return byFid_.size(); }
  // Every node of the answer (the end record and other kinds too).
  const std::vector<NodeObject>& all() const { return nodes_; }

  static bool isFolder(const NodeObject& node) { return node.nodeType == 0 || node.nodeType == 2; }
  static bool isFile(const NodeObject& node) { return node.nodeType == 1; }

 private:
  std::vector<NodeObject> nodes_;
  std::unordered_map<int32_t, const NodeObject*> byFid_;
  std::unordered_map<int32_t, std::vector<const NodeObject*>> children_;
};

}  // namespace vxa
