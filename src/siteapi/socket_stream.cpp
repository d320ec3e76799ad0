/*
 * Carries bytes over a non-blocking IPv4 socket, turning each would-block result into a poll
 * bounded by the WaitLimit's per-wait time-out and its overall deadline. connect, send and receive
 * each try the system call, wait when the kernel is not ready, and try again, so callers see only
 * Done, Closed, TimedOut, DeadlinePassed or Failed.
 */
#include "siteapi/socket_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace vxa {

IoStatus waitForSocket(int fd, short events, const WaitLimit& limit) {
  using namespace std::chrono;
  for (;;) {
    const auto now = steady_clock::now();
    if (now >= limit.deadline) return IoStatus::DeadlinePassed;
    const auto untilDeadline = ceil<milliseconds>(limit.deadline - now);
    // deadlineFirst decides what an empty poll means: with 3 s left to the deadline and a 60 s
    // perWait, the poll waits 3 s and reports DeadlinePassed, not TimedOut.
    const bool deadlineFirst = untilDeadline < limit.perWait;
    const milliseconds wait = std::max(std::min(untilDeadline, limit.perWait), milliseconds(0));
    pollfd p{fd, events, 0};
    // poll takes its time-out as an int count of milliseconds, so longer waits are clamped.
    const int r = ::poll(
        &p, 1, static_cast<int>(std::min<milliseconds::rep>(wait.count(), std::numeric_limits<int>::max())));
    if (r > 0) return IoStatus::Done;
    if (r == 0) return deadlineFirst ? IoStatus::DeadlinePassed : IoStatus::TimedOut;
    // An interrupted poll loops and recomputes the wait from the clock, so signals never stretch
    // the deadline.
    if (errno != EINTR) return IoStatus::Failed;
  }
}

SocketStream::ConnectResult SocketStream::connect(const in_addr& address, uint16_t port,
                                                  const WaitLimit& limit) {
  fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd_) return ConnectResult::NoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr = address;
  if (::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
    return ConnectResult::Connected;
  // A non-blocking connect normally returns EINPROGRESS; writability then only means the attempt
  // ended, and SO_ERROR tells whether it succeeded.
  if (errno != EINPROGRESS || waitForSocket(fd_.get(), POLLOUT, limit) != IoStatus::Done)
    return ConnectResult::Unreachable;
  int soError = 0;
  socklen_t len = sizeof soError;
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0)
    return ConnectResult::Unreachable;
  return ConnectResult::Connected;
}

IoStatus SocketStream::send(const char* data, size_t count, size_t* sent, const WaitLimit& limit) {
  *sent = 0;
  for (;;) {
    ssize_t r = ::send(fd_.get(), data, count, MSG_NOSIGNAL);
    if (r >= 0) {
      *sent = static_cast<size_t>(r);
      return IoStatus::Done;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::Failed;
    IoStatus w = waitForSocket(fd_.get(), POLLOUT, limit);
    if (w != IoStatus::Done) return w;
  }
}

IoStatus SocketStream::receive(char* buf, size_t capacity, size_t* got, const WaitLimit& limit) {
  *got = 0;
  for (;;) {
    ssize_t r = ::recv(fd_.get(), buf, capacity, 0);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return IoStatus::Done;
    }
    // recv returning 0 is the peer's orderly close.
    if (r == 0) return IoStatus::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::Failed;
    IoStatus w = waitForSocket(fd_.get(), POLLIN, limit);
    if (w != IoStatus::Done) return w;
  }
}

}  // namespace vxa
