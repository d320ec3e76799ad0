/*
 * Builds OpenSSL client contexts that verify the server against the system trust store plus an
 * optional CA file, and keeps the process-wide default CA file path behind a mutex so clients made
 * on any thread read a whole value.
 */
#include "siteapi/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vxa {

namespace {

std::mutex& defaultMutex() {
  static std::mutex m;
  return m;
}

std::string& defaultCaFileText() {
  static std::string path;
  return path;
}

std::string openSslErrorText() {
  // The last queued error is taken as the cause; create clears the queue first so errors left by
  // earlier work are not reported.
  unsigned long code = ERR_peek_last_error();
  if (code == 0) return "unknown error";
  const char* reason = ERR_reason_error_string(code);
  return reason ? reason : "error " + std::to_string(code);
}

}  // namespace

void TlsContext::Free::operator()(ssl_ctx_st* ctx) const { SSL_CTX_free(ctx); }

void TlsContext::setDefaultCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(defaultMutex());
  defaultCaFileText() = path;
}

std::string TlsContext::defaultCaFile() {
  std::lock_guard<std::mutex> lock(defaultMutex());
  return defaultCaFileText();
}

std::optional<TlsContext> TlsContext::create(const std::string& caFile, std::string* err) {
  ERR_clear_error();
  std::unique_ptr<ssl_ctx_st, Free> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) {
    *err = "ERROR, TLS unavailable: " + openSslErrorText();
    return std::nullopt;
  }
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  // The answer's Content-Length tells whether it is whole, so a server that
  // closes without a TLS goodbye is taken as an ordinary end.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
  // With SSL_VERIFY_PEER the handshake fails when the chain cannot be verified; the name to check
  // is set per connection by TlsStream.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
    *err = "ERROR, TLS cannot read the system's trust store: " + openSslErrorText();
    return std::nullopt;
  }
  // Checking access first reports an unreadable file with the system's reason, such as permission
  // denied, rather than OpenSSL's vaguer one.
  if (!caFile.empty() && ::access(caFile.c_str(), R_OK) != 0) {
    *err = "ERROR, TLS cannot read the CA file " + caFile + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) != 1) {
    *err = "ERROR, TLS cannot read the CA file " + caFile + ": " + openSslErrorText();
    return std::nullopt;
  }
  return TlsContext(std::move(ctx));
}

}  // namespace vxa
