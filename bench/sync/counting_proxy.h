#pragma once
// CountingProxy: a loopback proxy in front of a server that counts the
// requests it forwards (one per connection, as HTTP/1.0 has it) in all and
// by what they asked for: the site API method of an RPC request, else the
// last part of the servlet's path. For the whole-program benchmarks, which
// count what a sync cycle asks of the server.

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace vxa::bench {

class CountingProxy {
 public:
  // Called after each request's connection has closed, with the counts so
  // far, under the proxy's lock.
  using Listener = std::function<void(long total, const std::map<std::string, long>& byName)>;

  // Listens on 127.0.0.1:port (0: any free port) and forwards to server
  // ("address:port") from a thread of its own; ok() tells whether it listens.
  explicit CountingProxy(const std::string& server, int port = 0, Listener onRequest = nullptr);
  ~CountingProxy();
  CountingProxy(const CountingProxy&) = delete;
  CountingProxy& operator=(const CountingProxy&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Requests accepted so far.
  long requests() const { return requests_.load(); }

 private:
  void serve();
  void forward(int client);

  sockaddr_in target_{};
  UniqueFd listen_;
  int port_ = 0;
  bool ok_ = false;
  Listener onRequest_;
  std::atomic<bool> stop_{false};
  std::atomic<long> requests_{0};
  std::mutex mutex_;
  std::map<std::string, long> byName_;
  std::thread thread_;
};

}  // namespace vxa::bench
