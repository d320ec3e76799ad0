#pragma once
// The account record that sending checks before every change (expiry and
// quota), asked of the server once per round of sends instead of once per
// change. Between answers the quota is tracked here: every byte published is
// taken from the available space, so a file that would pass what is left is
// checked against a fresh answer before it is refused, and any failed send
// makes the next check ask again.

#include <cstdint>
#include <memory>

#include "siteapi/site_api_client.h"

namespace vxa {

class AccountCheck {
 public:
  // The account as last answered, asked of client when there is no fresh
  // answer; nullptr when the server could not give it (client's error).
  const UserAccountObject* current(SiteApiClient& client);
  // True when current() has an answer that was not asked for this change,
  // which a refusal must confirm with a fresh one.
  bool reused() const { return reused_; }
  // Starts a new change: the next current() reports whether it reused.
  void nextChange() { reused_ = account_ != nullptr; }
  // bytes of the quota were used by a publish.
  void spent(int64_t bytes);
  // The next current() asks the server.
  void forget() {
    account_.reset();
    reused_ = false;
  }

 private:
  std::unique_ptr<UserAccountObject> account_;
  bool reused_ = false;
};

}  // namespace vxa
