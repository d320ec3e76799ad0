#pragma once
// RemoteTree over a SiteApiClient of its own, created for the user's server,
// site name and encryption setting, with call passwords of 32 characters.

#include "update/remote_tree.h"
#include "siteapi/site_api_client.h"

namespace vxa {

class SiteRemoteTree : public RemoteTree {
 public:
  SiteRemoteTree(const std::string& serverUrl, const std::string& siteName, bool encryption);

  bool login(const std::string& loginId, const std::string& password,
             const std::string& machineId) override;
  std::optional<std::vector<NodeObject>> children(int32_t fid) override;
  std::optional<NodeObject> node(int32_t fid) override;
  bool retrieve(int32_t fid, const std::string& path) override;
  std::string errorText() const override { return client_.errorText(); }

 private:
  SiteApiClient client_;
};

}  // namespace vxa
