#pragma once
// The frame clock of an icon animation: ticks at a fixed interval, the first
// tick at once. Ticks that fall due while nobody waits collapse into one, so
// a late animation thread skips frames instead of racing through them.

#include <chrono>
#include <memory>

#include "platform/event.h"

namespace vxa {

class IconFrameClock {
 public:
  virtual ~IconFrameClock() = default;
  // Starts ticking: the first tick is due now, then one every interval.
  virtual void start(std::chrono::milliseconds interval) = 0;
  // Waits for the next tick or for `stop`, whichever comes first. True on a
  // tick; false when `stop` was signalled (an auto-reset stop is consumed).
  virtual bool waitTickOrStop(Event& stop) = 0;
};

// The clock on std::chrono::steady_clock. Intervals below 1 ms count as 1 ms.
class SteadyIconFrameClock : public IconFrameClock {
 public:
  void start(std::chrono::milliseconds interval) override;
  bool waitTickOrStop(Event& stop) override;

 private:
  std::chrono::milliseconds interval_{1};
  std::chrono::steady_clock::time_point due_;
};

std::unique_ptr<IconFrameClock> makeSteadyIconFrameClock();

}  // namespace vxa
