#pragma once
// In-process events with auto or manual reset, and waiting for the first of
// several of them. They play the role that kernel event objects play for the
// engine's threads: an auto-reset event wakes one waiter and clears itself,
// so several requests made while nobody waits collapse into one.

#include <chrono>
#include <optional>
#include <vector>

namespace vxa {

class Event {
 public:
  enum class Reset { Auto, Manual };

  explicit Event(Reset reset, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // True when the event is signalled (without consuming it).
  bool isSet() const;

  // Waits until the event is signalled; an auto-reset event is cleared by the
  // wait that sees it. Returns false when the time-out passed first.
  bool wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

 private:
  friend int waitAny(const std::vector<Event*>&, std::optional<std::chrono::milliseconds>);
  bool manual_;
  bool signalled_;  // guarded by the process-wide event mutex
};

// Waits for the first of the events. When several are signalled, the one
// listed first wins (the list is the priority order). Returns its index, or
// -1 when the time-out passed first. Only the winning event is consumed.
int waitAny(const std::vector<Event*>& events,
            std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace vxa
