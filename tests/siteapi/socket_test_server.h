#pragma once
// A loopback server for tests that play the server's side byte by byte:
// each connection goes to the test's handler, which reads and writes what
// it wants, as slowly as it wants, over plain TCP or TLS. Connections are
// served one after another on the server's thread; when the handler
// returns, the connection is closed (after a TLS goodbye).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/unique_fd.h"
#include "scripted_server.h"
#include "support/test_certificate.h"

struct ssl_st;
struct ssl_ctx_st;

namespace vxa::test {

class TestConnection {
 public:
  TestConnection(int fd, ssl_st* ssl, const std::atomic<bool>& stopping)
      : fd_(fd), ssl_(ssl), stopping_(stopping) {}

  // Some bytes, at most max; empty at the end, on an error or at the stop.
  std::string read(size_t max);
  // The request head and as much of the body its Content-Length announces
  // as fits in bodyLimit.
  ScriptedRequest readRequest(size_t bodyLimit = std::numeric_limits<size_t>::max());
  // Writes all of bytes; false when the client is gone.
  bool write(std::string_view bytes);
  // Waits; false when the server stops meanwhile.
  bool pause(std::chrono::milliseconds duration);

 private:
  int fd_;
  ssl_st* ssl_;
  const std::atomic<bool>& stopping_;
};

struct SocketTestServerOptions {
  const TestCertificate* certificate = nullptr;  // TLS with this certificate
  int receiveBuffer = 0;                         // SO_RCVBUF of the connections, when not 0
};

class SocketTestServer {
 public:
  using Handler = std::function<void(TestConnection&)>;
  using Options = SocketTestServerOptions;

  explicit SocketTestServer(Handler handler, Options options = {});
  ~SocketTestServer();
  SocketTestServer(const SocketTestServer&) = delete;
  SocketTestServer& operator=(const SocketTestServer&) = delete;

  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string hostText() const;
  size_t connections() const { return connections_; }
  // Connections whose TLS handshake failed on the server's side.
  size_t failedHandshakes() const { return failedHandshakes_; }

 private:
  struct ContextFree {
    void operator()(ssl_ctx_st* ctx) const;
  };
  void run();
  void serve(UniqueFd connection);

  Handler handler_;
  std::unique_ptr<ssl_ctx_st, ContextFree> tls_;
  UniqueFd listener_;
  UniqueFd stopRead_, stopWrite_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> connections_{0};
  std::atomic<size_t> failedHandshakes_{0};
  std::thread thread_;
};

}  // namespace vxa::test
