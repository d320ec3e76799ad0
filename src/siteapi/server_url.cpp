/*
 * Splits the URL setting into host, port and TLS flag. A leading https scheme, matched
 * case-insensitively, sets TLS and port 443 and is stripped together with one trailing slash. Then
 * a trailing colon followed by one to five digits in range becomes the port.
 */
#include "siteapi/server_url.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vxa {

namespace {

constexpr char kTlsScheme[] = "https://";
constexpr size_t kTlsSchemeLength = sizeof kTlsScheme - 1;

}  // namespace

ServerUrl parseServerUrl(const std::string& text) {
  ServerUrl url;
  std::string host = text;
  if (host.size() >= kTlsSchemeLength && ::strncasecmp(host.c_str(), kTlsScheme, kTlsSchemeLength) == 0) {
    url.tls = true;
    url.port = 443;
    host.erase(0, kTlsSchemeLength);
    if (!host.empty() && host.back() == '/') host.pop_back();
  }
  url.host = host;
  size_t colon = host.rfind(':');
  // rfind takes the last colon. "srv:8080" gives host "srv" and port 8080, while "srv:99999" fails
  // the range check and stays whole as the host, and "srv:" keeps its colon because nothing
  // follows it.
  if (colon != std::string::npos && colon + 1 < host.size() && host.size() - colon - 1 <= 5 &&
      std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon) + 1, host.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    long port = std::strtol(host.c_str() + colon + 1, nullptr, 10);
    if (port > 0 && port <= 65535) {
      url.host = host.substr(0, colon);
      url.port = static_cast<uint16_t>(port);
    }
  }
  return url;
}

}  // namespace vxa
