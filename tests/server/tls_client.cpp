#include "tls_client.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "raw_http.h"
#include "support/test_certificate.h"
#include "support/test_files.h"

namespace vxa::test {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;


// Takes the earliest queued OpenSSL error for the message, then clears the rest of the queue so
// that later steps do not report stale errors.
std::string lastError() {
  char text[256] = "no OpenSSL error";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

}  // namespace

bool makeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile) {
  const TestCertificate made = makeSelfSignedCertificate(std::vector<std::string>{"127.0.0.1"});
  return writeFile(certFile, made.certificatePem) && writeFile(keyFile, made.keyPem);
}

TlsExchange tlsExchange(int port, const std::string& caFile, const std::string& request) {
  TlsExchange result;
  CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx || SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) != 1) {
    result.error = "client set-up: " + lastError();
    return result;
  }
  // With SSL_VERIFY_PEER the handshake fails unless the server's chain ends at a certificate
  // loaded from caFile.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  const int fd = connectLoopback(port);
  if (fd < 0) {
    result.error = "cannot connect";
    return result;
  }
  SslPtr ssl(SSL_new(ctx.get()));
  SSL_set_fd(ssl.get(), fd);
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
  if (SSL_connect(ssl.get()) != 1) {
    result.error = "handshake: " + lastError();
    ::close(fd);
    return result;
  }
  result.verified = SSL_get_verify_result(ssl.get()) == X509_V_OK;
  if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) !=
      static_cast<int>(request.size())) {
    result.error = "write: " + lastError();
    ::close(fd);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[16384];
  for (;;) {
    // poll only sees the socket, not records OpenSSL has already decrypted, so it waits only when
    // nothing is buffered; otherwise the buffered data could sit until the time-out.
    if (SSL_pending(ssl.get()) == 0) {
      pollfd p{fd, POLLIN, 0};
      // The time left is worked out again on every pass, so the whole read phase shares one
      // 20-second deadline.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
        result.error = "time-out";
        break;
      }
    }
    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n > 0) {
      result.received.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    const int error = SSL_get_error(ssl.get(), n);
    // Only a clean TLS close (close_notify) counts as success; a dropped connection or any other
    // read failure leaves ok false.
    result.ok = error == SSL_ERROR_ZERO_RETURN;
    if (!result.ok) result.error = "read ended with error " + std::to_string(error) + ": " + lastError();
    break;
  }
  ::close(fd);
  return result;
}

}  // namespace vxa::test
