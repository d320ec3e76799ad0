/*
 * Runs OpenSSL over the non-blocking socket and maps each SSL call's result to an IoResult, so
 * callers retry on kWantRead or kWantWrite.
 */
#include "server/tls_transport.h"

#include <openssl/err.h>

#include <algorithm>
#include <climits>

namespace vxa {

TlsTransport::TlsTransport(UniqueFd fd, SSL_CTX* ctx) : SocketTransport(std::move(fd)) {
  ssl_.reset(SSL_new(ctx));
  // A failed SSL_new or SSL_set_fd leaves ssl_ null, which handshake reports as kFailed.
  if (ssl_ && SSL_set_fd(ssl_.get(), this->fd()) != 1) ssl_.reset();
}

IoResult TlsTransport::failed(int r) const {
  // SSL_get_error reads the thread's error queue, so it must run before the queue is cleared.
  const int error = SSL_get_error(ssl_.get(), r);
  ERR_clear_error();
  switch (error) {
    case SSL_ERROR_WANT_READ: return {IoStatus::kWantRead, 0};
    case SSL_ERROR_WANT_WRITE: return {IoStatus::kWantWrite, 0};
    // The peer sent close_notify.
    case SSL_ERROR_ZERO_RETURN: return {IoStatus::kClosed, 0};
    default: return {IoStatus::kFailed, 0};
  }
}

IoResult TlsTransport::handshake() {
  if (!ssl_) return {IoStatus::kFailed, 0};
  ERR_clear_error();
  const int r = SSL_accept(ssl_.get());
  if (r == 1) {
    established_ = true;
    return {IoStatus::kDone, 0};
  }
  return failed(r);
}

IoResult TlsTransport::read(char* data, std::size_t size) {
  ERR_clear_error();
  // SSL_read takes an int length, so sizes above INT_MAX are capped; zero and negative results go
  // to failed.
  const int r = SSL_read(ssl_.get(), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
  if (r > 0) return {IoStatus::kDone, static_cast<std::size_t>(r)};
  return failed(r);
}

IoResult TlsTransport::write(const char* data, std::size_t size) {
  // For an empty buffer SSL_write is not called at all.
  if (size == 0) return {IoStatus::kDone, 0};
  ERR_clear_error();
  const int r = SSL_write(ssl_.get(), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
  if (r > 0) return {IoStatus::kDone, static_cast<std::size_t>(r)};
  return failed(r);
}

void TlsTransport::finishSending() {
  // One attempt at the close_notify alert; the socket buffer is empty after
  // a fully written answer, so it goes out unless the peer is gone.
  if (established_) {
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }
  SocketTransport::finishSending();
}

}  // namespace vxa
