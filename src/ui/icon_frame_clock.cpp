/*
 * Implements the steady-clock frame clock: start makes the first tick due at once, and each tick
 * moves the due time on by one interval, so ticks keep a fixed spacing from the start.
 */
#include "ui/icon_frame_clock.h"

#include <algorithm>

namespace vxa {

void SteadyIconFrameClock::start(std::chrono::milliseconds interval) {
  interval_ = std::max(interval, std::chrono::milliseconds(1));
  due_ = std::chrono::steady_clock::now();
}

bool SteadyIconFrameClock::waitTickOrStop(Event& stop) {
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= due_) {
      due_ += interval_;
      // Example: with 100 ms ticks and the first due at t, a wait at t+350 moves due to t+100,
      // which is already past, so the next tick is set for t+450.
      if (due_ <= now) due_ = now + interval_;  // missed ticks collapse into this one
      return true;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - now);
    if (stop.wait(left)) return false;
  }
}

std::unique_ptr<IconFrameClock> makeSteadyIconFrameClock() {
  return std::make_unique<SteadyIconFrameClock>();
}

}  // namespace vxa
