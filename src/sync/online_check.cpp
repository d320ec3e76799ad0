/*
 * Decides whether the machine may log in. A server host that names this machine passes at once;
 * any other host needs an up, non-loopback interface with an IPv4 or IPv6 address.
 */
#include "sync/online_check.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <strings.h>

#include <cctype>

namespace vxa {
namespace {

// Strips the brackets from an IPv6 literal, or a port after a single colon; with no closing
// bracket, everything after the '[' is kept.
std::string hostPart(const std::string& host) {
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    return host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  // One colon separates a port; more than one is a bare IPv6 address.
  const size_t colon = host.find(':');
  if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos)
    return host.substr(0, colon);
  return host;
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  // The host of a "https://host[:port]" URL, or the text itself.
  const bool tls = host.size() > 8 && strncasecmp(host.c_str(), "https://", 8) == 0;
  std::string name = hostPart(tls ? host.substr(8) : host);
  if (!name.empty() && name.back() == '/') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "localhost" || name == "localhost.localdomain" || name == "ip6-localhost") return true;
  in_addr v4{};
  // Any address whose first octet is 127 counts, such as 127.0.1.1.
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool HasNetworkConnection() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool connected = false;
  // Stops at the first IPv4 or IPv6 address on an interface that is up and not loopback.
  for (const ifaddrs* i = list; i && !connected; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    connected = (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK);
  }
  ::freeifaddrs(list);
  return connected;
}

OnlineCheck DefaultOnlineCheck(const std::string& serverHost) {
  if (IsLoopbackHost(serverHost)) return [] { return true; };
  return [] { return HasNetworkConnection(); };
}

}  // namespace vxa
