#pragma once
// How fast one direction of an exchange (sending the request, or receiving
// the answer) must move. It starts with a fixed allowance for setting up,
// the server's thinking and the network's pauses, and must then keep up
// with a minimum rate: the next byte is due before
//
//   start + allowance + credited bytes / minimum rate.
//
// A steady transfer at the minimum rate or faster never meets that limit,
// however long it runs; a server that sends (or takes) a byte now and then
// is cut off soon after the allowance. The caller credits only the bytes
// the exchange announced (the request, the answer head up to a small
// amount, the answer body up to its Content-Length), so one direction never
// lasts longer than the allowance plus the announced length at the minimum
// rate.

#include <chrono>
#include <cstdint>

namespace vxa {

struct TransferLimits {
  // 4 KiB/s: slower than any link the engine is meant for.
  int64_t minBytesPerSecond = 4096;
  // Twice the default time-out without progress, so that a server may stay
  // silent for one full time-out before it answers.
  std::chrono::milliseconds allowance{120000};
};

class TransferPace {
 public:
  using Clock = std::chrono::steady_clock;

  TransferPace(const TransferLimits& limits, Clock::time_point start);

  // Counts bytes that moved and earn time.
  void credit(int64_t bytes) { credited_ += bytes; }
  int64_t credited() const { return credited_; }
  // The moment by which the next byte must have moved.
  Clock::time_point due() const;

 private:
  TransferLimits limits_;
  Clock::time_point start_;
  int64_t credited_ = 0;
};

}  // namespace vxa
