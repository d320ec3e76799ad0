#pragma once
// SocketStream: a non-blocking IPv4 TCP socket to the server as a
// ByteStream. Sends never raise SIGPIPE.

#include <netinet/in.h>

#include <cstdint>

#include "platform/unique_fd.h"
#include "siteapi/byte_stream.h"

namespace vxa {

// Waits until fd is ready for `events` (poll flags): Done when it is (an
// error condition counts as ready: the next call reports it), TimedOut,
// DeadlinePassed or Failed.
IoStatus waitForSocket(int fd, short events, const WaitLimit& limit);

class SocketStream : public ByteStream {
 public:
  enum class ConnectResult { Connected, NoSocket, Unreachable };

  ConnectResult connect(const in_addr& address, uint16_t port, const WaitLimit& limit);

  IoStatus send(const char* data, size_t count, size_t* sent, const WaitLimit& limit) override;
  IoStatus receive(char* buf, size_t capacity, size_t* got, const WaitLimit& limit) override;

 private:
  UniqueFd fd_;
};

}  // namespace vxa
