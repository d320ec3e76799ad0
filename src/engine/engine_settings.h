#pragma once
// The eight values that start-up hands to the SyncEngine.

#include <string>

namespace vxa {

struct EngineSettings {
  std::string loginId;
  std::string password;  // plain text
  std::string serverUrl;  // host, optionally followed by ":port"
  std::string siteName;
  std::string homeDir;
  bool encryption = false;
  std::string machineId;
  bool autoSync = false;
};

}  // namespace vxa
