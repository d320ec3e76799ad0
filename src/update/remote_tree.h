#pragma once
// The server side of the update check, as a tree of nodes of one account:
// log in, list a folder, read a node, download a file. SiteRemoteTree is the
// real one; tests put their own in its place.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "siteapi/node_object.h"

namespace vxa {

class RemoteTree {
 public:
  virtual ~RemoteTree() = default;

  virtual bool login(const std::string& loginId, const std::string& password,
                     const std::string& machineId) = 0;
  // The children of folder fid (0: the account's top level), in server
  // order, without the list's end record. Nothing when the call failed.
  virtual std::optional<std::vector<NodeObject>> children(int32_t fid) = 0;
  virtual std::optional<NodeObject> node(int32_t fid) = 0;
  // Downloads the latest version of file fid to path (created or
  // truncated). True only when the whole file arrived and was written.
  virtual bool retrieve(int32_t fid, const std::string& path) = 0;
  // What the last failed call said.
  virtual std::string errorText() const = 0;
};

}  // namespace vxa
