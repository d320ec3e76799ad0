#pragma once
// TlsStream: TLS on top of a connected SocketStream. OpenSSL works on two
// memory buffers; this layer carries their bytes over the socket with the
// socket's own waits, so TLS keeps the time-out and the deadline of the
// transfer, and a connection whose sending side broke can still deliver
// what the server had answered.

#include <memory>
#include <string>

#include "siteapi/byte_stream.h"

struct ssl_st;  // OpenSSL's SSL

namespace vxa {

class SocketStream;
class TlsContext;

class TlsStream : public ByteStream {
 public:
  // The socket must stay connected and outlive the stream.
  TlsStream(const TlsContext& context, SocketStream& socket);
  // Says goodbye to the server (when that can be done without waiting).
  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // The handshake: the server's certificate must be trusted and issued for
  // host (a DNS name, or an IPv4 address in dotted form). On Failed,
  // failureText() says why.
  IoStatus handshake(const std::string& host, const WaitLimit& limit);

  IoStatus send(const char* data, size_t count, size_t* sent, const WaitLimit& limit) override;
  IoStatus receive(char* buf, size_t capacity, size_t* got, const WaitLimit& limit) override;

  const std::string& failureText() const { return failure_; }

 private:
  struct Free {
    void operator()(ssl_st* ssl) const;
  };
  // Sends what OpenSSL has written; after the socket refused bytes once,
  // later output is dropped.
  IoStatus flush(const WaitLimit& limit);
  // Hands OpenSSL the next bytes from the socket.
  IoStatus fill(const WaitLimit& limit);
  std::string handshakeFailure() const;

  SocketStream& socket_;
  std::unique_ptr<ssl_st, Free> ssl_;
  std::string host_;
  std::string pending_;  // written by OpenSSL, not yet taken by the socket
  bool handshakeDone_ = false;
  bool sendingBroken_ = false;
  bool serverClosed_ = false;
  std::string failure_;
};

}  // namespace vxa
