#pragma once
// The user's tree on the server as one getDescendantNodes call gives it,
// indexed by FID and by parent. The answer is decoded as it arrives into a
// compact table (NodeTable) that keeps only what the server pass reads;
// the indexes are sorted arrays of row numbers, a few bytes per node.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "siteapi/node_object.h"
#include "siteapi/node_table.h"

namespace vxa {

class SiteApiClient;

class ServerTree {
 public:
  // Fetches everything below root. False (and an empty tree) when the call
  // failed.
  bool fetch(SiteApiClient& client, int32_t root);
  // Takes a decoded answer and indexes it (fetch() does this with the
  // answer it gets).
  void assign(NodeTable table);

  // True when the tree holds a file or folder of that FID.
  bool contains(int32_t fid) const;
  // The files and folders directly below fid, in the order of the answer,
  // as rows for node().
  std::span<const uint32_t> children(int32_t fid) const;
  // A row of the answer as a NodeObject: the members the pass reads, the
  // others as a NodeObject starts.
  NodeObject node(uint32_t row) const { return table_.nodeObject(row); }
  // Files and folders below the root (each FID once).
  size_t size() const { return fids_.size(); }
  // The FIDs of the nodes that machine holds locked.
  std::vector<int32_t> lockedBy(const std::string& machine) const;

  static bool isFolder(int32_t nodeType) { return nodeType == 0 || nodeType == 2; }
  static bool isFile(int32_t nodeType) { return nodeType == 1; }
  static bool isFolder(const NodeObject& node) { return isFolder(node.nodeType); }
  static bool isFile(const NodeObject& node) { return isFile(node.nodeType); }

 private:
  NodeTable table_;
  // The FIDs of the files and folders, sorted, each once.
  std::vector<int32_t> fids_;
  // The rows of files and folders sorted by parent FID, in the order of the
  // answer within one parent.
  std::vector<uint32_t> byParent_;
};

}  // namespace vxa
