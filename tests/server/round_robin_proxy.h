#pragma once
// A TCP load balancer for the tests, as small as one can be: it listens on
// a loopback port and hands each new connection to the next of its
// backends in turn, copying bytes both ways until either side closes. So
// the calls of one client land on every server behind it.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace vxa::test {

class RoundRobinProxy {
 public:
  RoundRobinProxy() = default;
  ~RoundRobinProxy();
  RoundRobinProxy(const RoundRobinProxy&) = delete;
  RoundRobinProxy& operator=(const RoundRobinProxy&) = delete;

  // Listens on 127.0.0.1 (a free port) in front of backendPorts.
  bool start(const std::vector<int>& backendPorts);
  void stop();
  int port() const { return port_; }
  // Connections handed to each backend so far.
  std::vector<std::size_t> handedOut();

 private:
  void acceptLoop();
  static void relay(UniqueFd client, UniqueFd server, const std::atomic<bool>& stopping);

  std::vector<int> backends_;
  UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> relays_;
  std::vector<std::size_t> handed_;
};

}  // namespace vxa::test
