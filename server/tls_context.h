#pragma once
// The server side of TLS (OpenSSL): a certificate chain and its private key
// from PEM files, TLS 1.2 or newer, no renegotiation.

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace vxa {

class TlsContext {
 public:
  // Null, with err set, when the files cannot be read or do not match.
  static std::unique_ptr<TlsContext> load(const std::string& certFile,
                                          const std::string& keyFile, std::string& err);

  SSL_CTX* get() const { return ctx_.get(); }

 private:
  struct Free {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
  };
  std::unique_ptr<SSL_CTX, Free> ctx_;
};

// The text of OpenSSL's oldest queued error (the queue is then cleared).
std::string tlsErrorText();

}  // namespace vxa
