/*
 * Builds and queries indexes over a fetched node table. assign() keeps only file and folder rows
 * with a positive FID. Their FIDs go into a sorted array without duplicates, which contains()
 * searches. Their row numbers go into an array stably sorted by parent FID, which children() cuts
 * into ranges.
 */
#include "sync/server_tree.h"

#include <algorithm>

#include "siteapi/site_api_client.h"

namespace vxa {

bool ServerTree::fetch(SiteApiClient& client, int32_t root) {
  // Clearing first means a failed or skipped fetch leaves an empty tree rather than the previous
  // answer.
  assign(NodeTable());  // the old answer goes before the new one comes
  // A root of zero or below makes no call and fails.
  auto table = root > 0 ? client.getDescendantNodeTable(root) : std::nullopt;
  if (!table) return false;
  assign(std::move(*table));
  return true;
}

void ServerTree::assign(NodeTable table) {
  table_ = std::move(table);
  fids_.clear();
  byParent_.clear();
  const std::vector<NodeRow>& rows = table_.rows();
  for (uint32_t i = 0; i < rows.size(); ++i) {
    const NodeRow& n = rows[i];
    if (n.fid <= 0 || (!isFolder(n.nodeType) && !isFile(n.nodeType))) continue;  // other kinds
    fids_.push_back(n.fid);
    byParent_.push_back(i);
  }
  std::sort(fids_.begin(), fids_.end());
  fids_.erase(std::unique(fids_.begin(), fids_.end()), fids_.end());
  fids_.shrink_to_fit();
  // A stable sort keeps the answer's order among siblings, and each parent's rows form one
  // contiguous run.
  std::stable_sort(byParent_.begin(), byParent_.end(),
                   [&](uint32_t a, uint32_t b) { return rows[a].parentFID < rows[b].parentFID; });
  byParent_.shrink_to_fit();
}

bool ServerTree::contains(int32_t fid) const { return std::binary_search(fids_.begin(), fids_.end(), fid); }

std::span<const uint32_t> ServerTree::children(int32_t fid) const {
  const std::vector<NodeRow>& rows = table_.rows();
  // For example, rows with parents 3, 5, 5, 7 and fid 5 give the two middle rows; a fid with no
  // children gives an empty span.
  auto first = std::lower_bound(byParent_.begin(), byParent_.end(), fid,
                                [&](uint32_t row, int32_t parent) { return rows[row].parentFID < parent; });
  auto last = std::upper_bound(first, byParent_.end(), fid,
                               [&](int32_t parent, uint32_t row) { return parent < rows[row].parentFID; });
  return {first, last};
}

// Scans every row of the table, not only files and folders.
std::vector<int32_t> ServerTree::lockedBy(const std::string& machine) const {
  std::vector<int32_t> fids;
  // An empty machine name matches nothing, even rows whose lock location text is empty.
  if (machine.empty()) return fids;
  for (const NodeRow& n : table_.rows())
    if (n.lockState && table_.text(n.lockLocation) == machine) fids.push_back(n.fid);
  return fids;
}

}  // namespace vxa
