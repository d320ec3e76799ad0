#include "event.h"

#include <condition_variable>
#include <mutex>

namespace vxa {
namespace {

// One mutex and condition variable for all events keep waitAny simple and
// free of lost wake-ups; events are set rarely, so contention is no concern.
std::mutex& eventMutex() {
  static std::mutex m;
  return m;
}
std::condition_variable& eventCond() {
  static std::condition_variable c;
  return c;
}

}  // namespace

Event::Event(Reset reset, bool initiallySet)
    : manual_(reset == Reset::Manual), signalled_(initiallySet) {}

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(eventMutex());
    signalled_ = true;
  }
  eventCond().notify_all();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(eventMutex());
  signalled_ = false;
}

bool Event::isSet() const {
  std::lock_guard<std::mutex> lock(eventMutex());
  return signalled_;
}

bool Event::wait(std::optional<std::chrono::milliseconds> timeout) {
  return waitAny({this}, timeout) == 0;
}

int waitAny(const std::vector<Event*>& events,
            std::optional<std::chrono::milliseconds> timeout) {
  std::unique_lock<std::mutex> lock(eventMutex());
  const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                : std::chrono::steady_clock::time_point::max();
  for (;;) {
    for (size_t i = 0; i < events.size(); ++i) {
      Event* e = events[i];
      if (e->signalled_) {
        if (!e->manual_) e->signalled_ = false;
        return static_cast<int>(i);
      }
    }
    if (!timeout) {
      eventCond().wait(lock);
    } else if (eventCond().wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: an event set right at the deadline still counts.
      for (size_t i = 0; i < events.size(); ++i) {
        if (events[i]->signalled_) {
          if (!events[i]->manual_) events[i]->signalled_ = false;
          return static_cast<int>(i);
        }
      }
      return -1;
    }
  }
}

}  // namespace vxa
