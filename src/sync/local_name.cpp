#include "sync/local_name.h"

#include <cstring>

namespace vxa {

std::optional<std::string> SafeLocalName(const std::string& serverName) {
  if (serverName.empty() || serverName == "." || serverName == "..") return std::nullopt;
  std::string name = serverName;
  for (char& c : name) {
    if (c == '\0' || std::strchr("\"*/:<>?\\|", c)) c = '_';
  }
  return name;
}

std::string ConflictCopyName(const std::string& name, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &local);
  const size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot != 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  return stem + " (conflicted copy " + stamp + ")" + extension;
}

std::string DownloadStagingName(const std::string& name) { return "~vxa-download-" + name; }

}  // namespace vxa
