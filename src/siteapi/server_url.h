#pragma once
// The server a client talks to, from the "URL" setting: "host[:port]"
// (plain HTTP, port 80 by default) or "https://host[:port]" (TLS, port 443
// by default; the scheme in any letter case, a trailing "/" ignored). A
// port that is not 1 to 65535 in at most five digits stays part of the
// host, which then cannot be resolved.

#include <cstdint>
#include <string>

namespace vxa {

struct ServerUrl {
  std::string host;
  uint16_t port = 80;
  bool tls = false;
};

ServerUrl parseServerUrl(const std::string& text);

}  // namespace vxa
