#pragma once
// A manual-reset timer with one absolute due time, shared by every thread
// that waits on it. Setting it again moves the one due time for every waiter,
// so at most one due time is ever pending; once the due time passes, the
// timer stays signalled (every waiter wakes) until it is set again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace vxa {

class WaitableTimer {
 public:
  using Clock = std::chrono::system_clock;

  // Replaces the due time and clears the signalled state.
  void set(Clock::time_point due);
  // Waits until the due time passes (true), or until `abandon` is true when
  // checked (false); wakeAll makes every waiter check its flag again.
  bool wait(const std::atomic<bool>& abandon);
  void wakeAll();
  // True for exactly one caller per due time that has passed: every waiter
  // wakes, but only the one that claims the firing acts on it.
  bool claimFiring();

  std::optional<Clock::time_point> dueTime() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Clock::time_point> due_;
  bool signalled_ = false;
  bool claimed_ = false;
};

// The process-wide timer of the periodic sync cycles.
WaitableTimer& periodicSyncTimer();

}  // namespace vxa
