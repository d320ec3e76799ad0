#pragma once
// Non-blocking reads and writes on one accepted connection: plain TCP here,
// TLS in TlsTransport. A call never waits; it says what it waits for.

#include <cstddef>

#include "platform/unique_fd.h"

namespace vxa {

enum class IoStatus { kDone, kWantRead, kWantWrite, kClosed, kFailed };

struct IoResult {
  IoStatus status = IoStatus::kFailed;
  std::size_t bytes = 0;
};

class SocketTransport {
 public:
  explicit SocketTransport(UniqueFd fd) : fd_(std::move(fd)) {}
  virtual ~SocketTransport() = default;
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  int fd() const { return fd_.get(); }

  // Completes the connection's set-up (the TLS handshake); plain TCP has
  // none.
  virtual IoResult handshake() { return {IoStatus::kDone, 0}; }
  virtual IoResult read(char* data, std::size_t size) { return readRaw(data, size); }
  virtual IoResult write(const char* data, std::size_t size);
  // Ends the sending side: the peer reads the end of the stream (after the
  // TLS close_notify) and may still send.
  virtual void finishSending();
  // Bytes as they arrive on the socket, below any TLS: what the peer sends
  // after finishSending is read this way and dropped.
  IoResult readRaw(char* data, std::size_t size);

 private:
  UniqueFd fd_;
};

}  // namespace vxa
