/*
 * Guards one cached account record and a count of sends under way with one mutex. current() fills
 * the cache on a miss, take() counts publishes against its quotaAvailable, and forget() drops it.
 * sendStarts() and sendEnds() keep the count that decides freshness.
 */
#include "sync/account_check.h"

namespace vxa {

std::optional<AccountCheck::Answer> AccountCheck::current(SiteApiClient& client) {
  // Held across the call, so that threads that find no answer ask once
  // between them.
  std::lock_guard<std::mutex> lock(mutex_);
  bool fresh = false;
  if (!account_) {
    account_ = client.getUserAccount();
    if (!account_) return std::nullopt;
    // Fresh only when this call asked the server while at most the caller's own send ran.
    fresh = sendsUnderWay_ <= 1;
  }
  return Answer{*account_, fresh};
}

bool AccountCheck::take(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!account_ || bytes <= 0) return true;
  double& available = account_->quotaAvailable;
  // An unset quota counts nothing and lets every publish through.
  if (available == static_cast<double>(kUnsetInteger)) return true;  // no quota to count
  if (static_cast<double>(bytes) > available) return false;
  available -= static_cast<double>(bytes);
  return true;
}

void AccountCheck::forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  account_.reset();
}

void AccountCheck::sendStarts() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++sendsUnderWay_;
}

void AccountCheck::sendEnds() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sendsUnderWay_ > 0) --sendsUnderWay_;
}

bool AccountCheck::alone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sendsUnderWay_ <= 1;
}

}  // namespace vxa
