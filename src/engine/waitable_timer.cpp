/*
 * Implements WaitableTimer with one mutex and condition variable guarding the due time and the
 * signalled and claimed flags. set resets both flags, and the first waiter to see the due time
 * passed sets signalled_. claimFiring hands the firing to a single caller until the next set.
 */
#include "engine/waitable_timer.h"

namespace vxa {

void WaitableTimer::set(Clock::time_point due) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    due_ = due;
    signalled_ = false;
    claimed_ = false;
  }
  changed_.notify_all();
}

bool WaitableTimer::wait(const std::atomic<bool>& abandon) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (abandon.load()) return false;
    if (signalled_) return true;
    if (due_ && Clock::now() >= *due_) {
      signalled_ = true;
      changed_.notify_all();
      return true;
    }
    if (due_) {
      changed_.wait_until(lock, *due_);
    } else {
      changed_.wait(lock);
    }
  }
}

void WaitableTimer::wakeAll() {
  // Notifying under the lock means a waiter between its abandon check and its sleep cannot miss
  // this wake.
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

bool WaitableTimer::claimFiring() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!signalled_ || claimed_) return false;
  claimed_ = true;
  return true;
}

std::optional<WaitableTimer::Clock::time_point> WaitableTimer::dueTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return due_;
}

WaitableTimer& periodicSyncTimer() {
  static WaitableTimer timer;
  return timer;
}

}  // namespace vxa
