#pragma once
// TlsContext: the TLS settings of the client's connections. TLS 1.2 or
// newer; the server's certificate must be trusted by the system's trust
// store or, when one is named, by an extra CA file (for a server whose
// certificate is of its owner's making).
//
// The extra CA file of the process is set once at start, from the "CAFile"
// setting (vxa) or the --ca-file option (vxa-call), before any client is
// made; every transport made later starts with it.

#include <memory>
#include <optional>
#include <string>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace vxa {

class TlsContext {
 public:
  // Nothing, with *err set, when the CA file cannot be read or holds no
  // certificate. An empty caFile means the system's trust store alone.
  static std::optional<TlsContext> create(const std::string& caFile, std::string* err);

  static void setDefaultCaFile(const std::string& path);
  static std::string defaultCaFile();

  ssl_ctx_st* get() const { return ctx_.get(); }

 private:
  struct Free {
    void operator()(ssl_ctx_st* ctx) const;
  };
  explicit TlsContext(std::unique_ptr<ssl_ctx_st, Free> ctx) : ctx_(std::move(ctx)) {}

  std::unique_ptr<ssl_ctx_st, Free> ctx_;
};

}  // namespace vxa
