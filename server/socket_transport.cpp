/*
 * Maps recv, send and shutdown on the connection's descriptor to IoResult values. It retries on
 * EINTR and turns EAGAIN into a want-read or want-write status, so the caller's event loop chooses
 * when to try again.
 */
#include "server/socket_transport.h"

#include <sys/socket.h>

#include <cerrno>

namespace vxa {

IoResult SocketTransport::readRaw(char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd_.get(), data, size, 0);
    if (n > 0) return {IoStatus::kDone, static_cast<std::size_t>(n)};
    // recv returns 0 when the peer has shut down its sending side.
    if (n == 0) return {IoStatus::kClosed, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::kWantRead, 0};
    return {IoStatus::kFailed, 0};
  }
}

IoResult SocketTransport::write(const char* data, std::size_t size) {
  for (;;) {
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; the call fails instead and
    // is reported as kFailed.
    ssize_t n = ::send(fd_.get(), data, size, MSG_NOSIGNAL);
    // A send may be partial; bytes tells the caller how much went out.
    if (n >= 0) return {IoStatus::kDone, static_cast<std::size_t>(n)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::kWantWrite, 0};
    return {IoStatus::kFailed, 0};
  }
}

void SocketTransport::finishSending() { ::shutdown(fd_.get(), SHUT_WR); }

}  // namespace vxa
