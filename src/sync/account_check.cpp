#include "sync/account_check.h"

#include <algorithm>

namespace vxa {

const UserAccountObject* AccountCheck::current(SiteApiClient& client) {
  if (!account_) {
    account_ = client.getUserAccount();
    reused_ = false;
  }
  return account_.get();
}

void AccountCheck::spent(int64_t bytes) {
  if (!account_ || bytes <= 0) return;
  double& available = account_->quotaAvailable;
  if (available == static_cast<double>(kUnsetInteger)) return;  // no quota to track
  available = std::max(0.0, available - static_cast<double>(bytes));
}

}  // namespace vxa
