#pragma once
// The server's record of one file or folder node, as the node decoders fill
// it. Texts are absent (nullopt) when the member did not come in the answer;
// numbers and flags keep the values below until their member arrives.

#include <cstdint>
#include <optional>
#include <string>

namespace vxa {

struct NodeObject {
  std::optional<std::string> name;
  int32_t fid = -1;
  int32_t creatorID = -1;
  std::optional<std::string> creator;
  std::optional<std::string> creatorEmail;
  std::optional<std::string> description;
  std::optional<std::string> iconUrl;
  int32_t parentFID = -1;
  int32_t creationDate = 0;  // seconds since 1 January 1970
  bool subscribed = false;
  bool upToDate = false;
  int32_t usersVersion = -1;
  int32_t lockUserUD = -1;
  std::optional<std::string> lockUser;
  bool lockState = false;
  std::optional<std::string> lockLocation;
  std::optional<std::string> location;
  std::optional<std::string> machineID;
  int32_t lockDate = 0;  // seconds since 1 January 1970
  std::optional<std::string> lockIconUrl;
  bool notification = false;
  std::optional<std::string> iconName;
  int32_t billingID = -1;
  int32_t nodeType = 0;  // 1 file; 0 and 2 folder; 3 top-level folder
  int32_t authority = 0;
  // Members a vxa-server adds to every node (absent from other services):
  // the file's current version number, the size of that version and the
  // SHA-256 of its bytes in lower-case hex. They let the engine tell which
  // version it holds and whether a local file already has the same content.
  int32_t currentVersion = -1;
  int64_t fileSize = -1;
  std::optional<std::string> contentHash;
};

}  // namespace vxa
