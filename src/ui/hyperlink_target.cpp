#include "ui/hyperlink_target.h"

#include <algorithm>
#include <cctype>

namespace vxa {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool isSchemeChar(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }

}  // namespace

std::optional<std::string> linkTargetToOpen(const std::string& target) {
  if (target.empty()) return std::nullopt;
  for (unsigned char c : target) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;  // control characters
  }
  if (!std::isalnum(static_cast<unsigned char>(target[0]))) return std::nullopt;

  // A scheme is a run of scheme characters ending in ":".
  size_t end = 0;
  while (end < target.size() && isSchemeChar(static_cast<unsigned char>(target[end]))) ++end;
  if (end < target.size() && target[end] == ':') {
    const std::string scheme = lower(target.substr(0, end));
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return target;
    // "host:port/path" has no scheme: the part after the colon is a port.
    size_t portEnd = end + 1;
    while (portEnd < target.size() && std::isdigit(static_cast<unsigned char>(target[portEnd]))) ++portEnd;
    const bool isPort = portEnd > end + 1 && (portEnd == target.size() || target[portEnd] == '/');
    if (!isPort) return std::nullopt;
  }
  return "http://" + target;
}

}  // namespace vxa
