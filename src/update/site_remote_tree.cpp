/*
 * Adapts one SiteApiClient to the RemoteTree calls the update check uses: login, child listing,
 * single node lookup and file download. Each call goes straight to the client. children trims the
 * listing to the client's node count, and retrieve also checks the client's error code.
 */
#include "update/site_remote_tree.h"

#include <algorithm>

namespace vxa {
namespace {

constexpr int kCallPasswordLength = 32;
constexpr int kReceivePieceSize = 1500;

}  // namespace

SiteRemoteTree::SiteRemoteTree(const std::string& serverUrl, const std::string& siteName,
                               bool encryption)
    : client_(serverUrl.c_str(), siteName.c_str(), encryption, kCallPasswordLength) {}

bool SiteRemoteTree::login(const std::string& loginId, const std::string& password,
                           const std::string& machineId) {
  return client_.loginUser(loginId, password, machineId);
}

std::optional<std::vector<NodeObject>> SiteRemoteTree::children(int32_t fid) {
  auto nodes = client_.getChildNodes(fid);
  if (!nodes) return std::nullopt;
  // The answer ends with an end record that is not a node.
  size_t count = static_cast<size_t>(std::max(client_.nodeCount(), 0));
  // The count never grows the vector: with 5 entries and a count of 4 the end record is dropped,
  // with a count of 9 all 5 stay.
  nodes->resize(std::min(count, nodes->size()));
  return nodes;
}

std::optional<NodeObject> SiteRemoteTree::node(int32_t fid) { return client_.getNode(fid); }

bool SiteRemoteTree::retrieve(int32_t fid, const std::string& path) {
  // A nonzero error code after retrieveFile also counts as a failed download, even when the call
  // itself reported success.
  return client_.retrieveFile(0, fid, path, nullptr, kReceivePieceSize) && client_.errorCode() == 0;
}

}  // namespace vxa
