/*
 * Asks for the node; if there is no answer, a successful fetch of a positive root FID means Gone,
 * otherwise Unknown.
 */
#include "sync/node_lookup.h"

#include "siteapi/site_api_client.h"

namespace vxa {

NodePresence LookUpNode(SiteApiClient& client, int32_t fid, int32_t rootFid, NodeObject& node) {
  if (auto found = client.getNode(fid)) {
    node = std::move(*found);
    return NodePresence::Present;
  }
  return rootFid > 0 && client.getNode(rootFid) ? NodePresence::Gone : NodePresence::Unknown;
}

}  // namespace vxa
