#pragma once
// "Is the machine on line?", asked before every login. The default answer
// comes from the network interfaces: some interface other than loopback is
// up. A server on this machine (a loopback host name or address) is always
// reachable, so a machine without any network still syncs with a local
// server.

#include <functional>
#include <string>

namespace vxa {

using OnlineCheck = std::function<bool()>;

// True when host (optionally with ":port", IPv6 in brackets, optionally
// after "https://") names this machine: "localhost", an address in
// 127.0.0.0/8, or ::1.
bool IsLoopbackHost(const std::string& host);

// True when some interface other than loopback is up and has an address.
bool HasNetworkConnection();

// The default check for a server host: loopback hosts are always on line,
// any other needs a network connection.
OnlineCheck DefaultOnlineCheck(const std::string& serverHost);

}  // namespace vxa
