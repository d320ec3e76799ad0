/*
 * Builds the server's OpenSSL context and turns OpenSSL's error queue into message text.
 */
#include "server/tls_context.h"

#include <openssl/err.h>

namespace vxa {

std::string tlsErrorText() {
  // Clearing the queue keeps older errors out of the next message.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::unique_ptr<TlsContext> TlsContext::load(const std::string& certFile,
                                             const std::string& keyFile, std::string& err) {
  // Clears errors left by earlier calls so a failure here reports its own.
  ERR_clear_error();
  // The private constructor rules out make_unique; returning early frees the SSL_CTX through Free.
  auto context = std::unique_ptr<TlsContext>(new TlsContext());
  context->ctx_.reset(SSL_CTX_new(TLS_server_method()));
  SSL_CTX* ctx = context->ctx_.get();
  if (ctx == nullptr) {
    err = "cannot set up TLS: " + tlsErrorText();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  // Partial writes let SSL_write return after part of a buffer; moving buffer mode allows a retry
  // from another address.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    err = "cannot use the TLS certificate " + certFile + ": " + tlsErrorText();
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    err = "cannot use the TLS key " + keyFile + ": " + tlsErrorText();
    return nullptr;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    err = "the TLS key " + keyFile + " does not belong to the certificate " + certFile;
    ERR_clear_error();
    return nullptr;
  }
  return context;
}

}  // namespace vxa
