#include "engine/periodic_timer_thread.h"

#include <algorithm>

namespace vxa {

PeriodicTimerThread::PeriodicTimerThread(std::chrono::milliseconds period, Event& tick,
                                         WaitableTimer& timer)
    : timer_(timer) {
  if (period.count() <= 0) {
    finished_ = true;
    return;
  }
  thread_ = std::thread([this, period, &tick] { run(period, tick); });
}

PeriodicTimerThread::~PeriodicTimerThread() {
  abandon_ = true;
  timer_.wakeAll();
  if (thread_.joinable()) thread_.join();
}

void PeriodicTimerThread::run(std::chrono::milliseconds period, Event& tick) {
  // The due time is absolute calendar time, as the user's clock shows it.
  timer_.set(WaitableTimer::Clock::now() +
             std::chrono::duration_cast<WaitableTimer::Clock::duration>(period));
  // Every waiting thread wakes at the due time; one due time gives one tick.
  if (timer_.wait(abandon_) && timer_.claimFiring()) tick.set();
  finished_ = true;
}

}  // namespace vxa
