#include "siteapi/transfer_pace.h"

#include <algorithm>

namespace vxa {

namespace {

// Far enough to mean "never" and small enough to add to a clock reading.
constexpr std::chrono::hours kLongest{24 * 365 * 100};

}  // namespace

TransferPace::TransferPace(const TransferLimits& limits, Clock::time_point start)
    : limits_(limits), start_(start) {
  limits_.minBytesPerSecond = std::max<int64_t>(limits_.minBytesPerSecond, 1);
}

TransferPace::Clock::time_point TransferPace::due() const {
  const double seconds =
      static_cast<double>(credited_) / static_cast<double>(limits_.minBytesPerSecond);
  const auto earned = std::chrono::duration<double>(
      std::min(seconds, std::chrono::duration<double>(kLongest).count()));
  return start_ + limits_.allowance + std::chrono::duration_cast<Clock::duration>(earned);
}

}  // namespace vxa
