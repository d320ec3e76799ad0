#include "sync/account_check.h"

#include <algorithm>

namespace vxa {

std::optional<AccountCheck::Answer> AccountCheck::current(SiteApiClient& client) {
  // Held across the call, so that threads that find no answer ask once
  // between them.
  std::lock_guard<std::mutex> lock(mutex_);
  bool fresh = false;
  if (!account_) {
    account_ = client.getUserAccount();
    if (!account_) return std::nullopt;
    fresh = true;
  }
  return Answer{*account_, fresh};
}

void AccountCheck::spent(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!account_ || bytes <= 0) return;
  double& available = account_->quotaAvailable;
  if (available == static_cast<double>(kUnsetInteger)) return;  // no quota to track
  available = std::max(0.0, available - static_cast<double>(bytes));
}

void AccountCheck::forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  account_.reset();
}

}  // namespace vxa
