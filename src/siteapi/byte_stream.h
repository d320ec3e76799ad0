#pragma once
// A connected byte stream to the server (a plain socket, or TLS on top of
// one) whose every operation waits within the limits of its transfer: at
// most `perWait` without progress, and never past `deadline`.

#include <chrono>
#include <cstddef>

namespace vxa {

enum class IoStatus {
  Done,            // some bytes moved (or the wait ended in readiness)
  Closed,          // the server ended its side in order
  TimedOut,        // no progress within perWait
  DeadlinePassed,  // the transfer's deadline came first
  Failed,          // the connection broke
};

struct WaitLimit {
  std::chrono::milliseconds perWait;
  std::chrono::steady_clock::time_point deadline;
};

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Sends at least one and at most `count` bytes; *sent tells how many.
  virtual IoStatus send(const char* data, size_t count, size_t* sent, const WaitLimit& limit) = 0;
  // Receives at least one and at most `capacity` bytes; *got tells how many.
  virtual IoStatus receive(char* buf, size_t capacity, size_t* got, const WaitLimit& limit) = 0;
};

}  // namespace vxa
