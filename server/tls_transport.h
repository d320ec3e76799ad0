#pragma once
// TLS over one accepted connection (OpenSSL on the non-blocking socket).

#include <openssl/ssl.h>

#include <memory>

#include "server/socket_transport.h"

namespace vxa {

class TlsTransport : public SocketTransport {
 public:
  TlsTransport(UniqueFd fd, SSL_CTX* ctx);

  IoResult handshake() override;
  IoResult read(char* data, std::size_t size) override;
  IoResult write(const char* data, std::size_t size) override;
  void finishSending() override;

 private:
  // What a failed SSL call with result r waits for.
  IoResult failed(int r) const;

  struct Free {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };
  std::unique_ptr<SSL, Free> ssl_;
  bool established_ = false;
};

}  // namespace vxa
