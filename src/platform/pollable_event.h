#pragma once
// An event that poll() can wait on together with file descriptors (an
// eventfd): the stop request of a thread that also waits for notifications.
// Auto-reset: consume() clears it.

#include <chrono>
#include <optional>
#include <vector>

#include "platform/unique_fd.h"

namespace vxa {

class PollableEvent {
 public:
  PollableEvent();
  PollableEvent(const PollableEvent&) = delete;
  PollableEvent& operator=(const PollableEvent&) = delete;

  bool valid() const { return static_cast<bool>(fd_); }
  // Signals the event. False when it could not be signalled.
  bool set();
  // Clears the event; true when it was signalled.
  bool consume();
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Waits until one of the descriptors is readable. When several are, the one
// listed first wins. Returns its index, -1 when the time-out passed first,
// -2 when poll failed (EINTR is retried with the remaining time).
int waitForReadable(const std::vector<int>& fds,
                    std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace vxa
