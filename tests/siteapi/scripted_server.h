#pragma once
// A small HTTP server on a free loopback port for transport and client
// tests. Each connection is read up to the end of its request head and its
// "Content-Length" body, recorded, and answered with what the test's
// handler returns.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace vxa::test {

struct ScriptedRequest {
  std::string head;  // up to and including the empty line
  std::string body;
  std::string path;  // from the request line
  std::string from;  // value of the "From" header
};

struct ScriptedReply {
  // Written one after another, each with its own send.
  std::vector<std::string> chunks;
  // Keep the connection open after the chunks, until the client closes it
  // or the server stops (a server that never closes).
  bool holdOpen = false;
};

// A socket listening on 127.0.0.1 at a free port (its number in port),
// with the given receive buffer size (0: the system's); throws when none
// can be had.
UniqueFd listenOnLoopback(uint16_t& port, int receiveBuffer = 0);

// A whole answer: status line, optional headers and body.
std::string httpAnswer(const std::string& body, const std::string& statusLine = "HTTP/1.0 200 OK",
                       const std::string& lengthHeader = "Content-length");

class ScriptedServer {
 public:
  using Handler = std::function<ScriptedReply(const ScriptedRequest&)>;

  explicit ScriptedServer(Handler handler);
  ~ScriptedServer();

  // Accept connections but never read or answer them.
  void setSilent(bool silent) { silent_ = silent; }
  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>", as the client's host text.
  std::string hostText() const;
  std::vector<ScriptedRequest> requests() const;
  size_t requestCount() const;

 private:
  void run();
  void serve(int fd);

  Handler handler_;
  UniqueFd listener_;
  UniqueFd stopRead_, stopWrite_;
  uint16_t port_ = 0;
  std::atomic<bool> silent_{false};
  mutable std::mutex mutex_;
  std::vector<ScriptedRequest> requests_;
  std::thread thread_;
};

}  // namespace vxa::test
