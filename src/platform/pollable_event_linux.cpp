/*
 * Uses a non-blocking eventfd whose counter is the event's state: set() adds one and consume()
 * reads the counter back to zero. waitForReadable polls such descriptors together with any others.
 */
#include "platform/pollable_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vxa {

PollableEvent::PollableEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool PollableEvent::set() {
  if (!fd_) return false;
  const uint64_t one = 1;
  for (;;) {
    if (::write(fd_.get(), &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return true;
    if (errno == EINTR) continue;
    // EAGAIN: the counter is at its maximum, so the event is set already.
    return errno == EAGAIN;
  }
}

bool PollableEvent::consume() {
  if (!fd_) return false;
  uint64_t value = 0;
  for (;;) {
    // One read returns the whole counter and resets it, so one consume() clears two set() calls.
    // On an unset event the read fails with EAGAIN instead of blocking.
    if (::read(fd_.get(), &value, sizeof value) == static_cast<ssize_t>(sizeof value)) return true;
    if (errno == EINTR) continue;
    return false;
  }
}

int waitForReadable(const std::vector<int>& fds, std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  std::vector<pollfd> polled(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) polled[i] = pollfd{fds[i], POLLIN, 0};
  // The deadline is fixed once, so each retry after EINTR waits only for the time that is left.
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  for (;;) {
    int wait = -1;
    if (timeout) {
      // The wait is rounded up, so 0.3 ms left waits 1 ms and does not spin on a zero time-out.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    const int n = ::poll(polled.data(), polled.size(), wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -2;
    }
    if (n == 0) return -1;
    for (size_t i = 0; i < polled.size(); ++i)
      if (polled[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) return static_cast<int>(i);
    return -1;
  }
}

}  // namespace vxa
