#pragma once
// StaticAnswerServer: the "no-op" HTTP server of the idle benchmark's
// baseline. It answers every request on 127.0.0.1 with the same bytes, a
// saved server answer, and does nothing else: it reads the request (its
// head and the body its Content-Length announces), sends "HTTP/1.0 200 OK"
// with the file as the body (sendfile) and closes. One connection at a time.

#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace vxa::bench {

class StaticAnswerServer {
 public:
  // Listens on 127.0.0.1:port (0: any free port) and serves file from a
  // thread of its own; ok() tells whether it listens and can read the file.
  explicit StaticAnswerServer(const std::string& file, int port = 0);
  ~StaticAnswerServer();
  StaticAnswerServer(const StaticAnswerServer&) = delete;
  StaticAnswerServer& operator=(const StaticAnswerServer&) = delete;

  bool ok() const { return ok_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void serve();
  void answer(int client) const;

  std::string file_;
  UniqueFd listen_;
  int port_ = 0;
  bool ok_ = false;
  std::thread thread_;
};

}  // namespace vxa::bench
