#pragma once
// The thread that asks for the next periodic sync cycle: it sets the shared
// periodic timer to now plus the period and, when the timer fires, sets the
// sync tick event. The engine starts one at start and one after every
// complete cycle; because the timer is shared, each start moves the one
// pending due time, so a manual sync pushes the next periodic cycle to one
// period after its end. Earlier threads still waiting wake at the moved due
// time too, but only one of them sets the tick for that due time, so they add
// no extra cycle even when the engine takes the first tick at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "engine/waitable_timer.h"
#include "platform/event.h"

namespace vxa {

class PeriodicTimerThread {
 public:
  // A zero period starts nothing.
  PeriodicTimerThread(std::chrono::milliseconds period, Event& tick,
                      WaitableTimer& timer = periodicSyncTimer());
  // Abandons the wait and joins the thread; the tick is not set.
  ~PeriodicTimerThread();
  PeriodicTimerThread(const PeriodicTimerThread&) = delete;
  PeriodicTimerThread& operator=(const PeriodicTimerThread&) = delete;

  // True once the thread has ended (fired, abandoned or never started).
  bool finished() const { return finished_.load(); }

 private:
  void run(std::chrono::milliseconds period, Event& tick);

  WaitableTimer& timer_;
  std::atomic<bool> abandon_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace vxa
